/*
 * Checks that text written to standard error is held back while a QuietStandardError lives, and
 * that writing works as before once it is gone. Each test but the crash one puts a
 * StandardErrorFile in place first and compares its whole text at the end. The crash test runs in
 * child processes, whose output the death assertion matches instead.
 */
#include "platform/QuietStandardError.h"

#include "tests/support/StandardErrorFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using platform::QuietStandardError;

namespace {
using testsupport::StandardErrorFile;

#ifdef HUETRIM_KEEP_STANDARD_ERROR
// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// itself.
#define SKIP_WHERE_NOTHING_IS_HELD() GTEST_SKIP() << "builds with sanitizers keep standard error as it is"
#else
#define SKIP_WHERE_NOTHING_IS_HELD()
#endif

// Writes once through the C stream, ending in "|", and once straight to the descriptor, ending in
// "#", so the expected text shows which way a piece came.
void WriteEveryWay(const char* text)
{
    std::fprintf(stderr, "%s|", text);
    const std::string raw = std::string(text) + "#";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, raw.data(), raw.size());
}
} // namespace

TEST(QuietStandardError, HoldsBackWhatIsWrittenWhileItLivesAndNothingElse)
{
    SKIP_WHERE_NOTHING_IS_HELD();
    StandardErrorFile err;
    WriteEveryWay("before");
    {
        QuietStandardError quiet;
        WriteEveryWay("held");
        {
            QuietStandardError nested;
            WriteEveryWay("nested");
        }
        // The end of the inner object must not lift the outer one's hold, so this text has to stay
        // out too.
        WriteEveryWay("after the nested one");
    }
    WriteEveryWay("after");
    EXPECT_EQ(err.Text(), "before|before#after|after#");
}

TEST(QuietStandardError, CanBeUsedAgainAndAgain)
{
    SKIP_WHERE_NOTHING_IS_HELD();
    StandardErrorFile err;
    for (int i = 0; i < 3; ++i) {
        {
            QuietStandardError quiet;
            WriteEveryWay("held");
        }
        WriteEveryWay("shown");
    }
    EXPECT_EQ(err.Text(), "shown|shown#shown|shown#shown|shown#");
}

namespace {
// What standard error is: a worker that swapped it, even for a moment, would send another thread's output astray.
std::pair<dev_t, ino_t> StandardErrorIdentity()
{
    struct stat info { };
    fstat(STDERR_FILENO, &info);
    // Device and inode together identify the open file, so a descriptor pointed elsewhere would
    // give another pair.
    return { info.st_dev, info.st_ino };
}
} // namespace

TEST(QuietStandardError, RefusesEveryThreadButTheMainOne)
{
    StandardErrorFile err;
    const auto before = StandardErrorIdentity();
    bool refused = false;
    std::thread worker([&] {
        // Caught inside the worker, since an exception leaving a thread's function ends the whole
        // process. The join makes the flag readable without a lock.
        try {
            QuietStandardError quiet;
        } catch (const std::logic_error&) {
            refused = true;
        }
        WriteEveryWay("from a worker");
    });
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(StandardErrorIdentity(), before);
    EXPECT_EQ(err.Text(), "from a worker|from a worker#") << "nothing held";
}

TEST(QuietStandardErrorDeathTest, ACrashLetsThroughWhatWasHeldAndStillCrashes)
{
    SKIP_WHERE_NOTHING_IS_HELD();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*crash)();
    };
    const Case cases[] = {
        { "abort", [] { std::abort(); } },
        { "fault",
            [] {
                // The page is mapped read-only, so the store below faults; volatile keeps the
                // compiler from dropping it.
                void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile int*>(page) = 1;
            } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The child dies without running the destructor of quiet, so the held text must get out by
        // another way for the match to succeed.
        EXPECT_DEATH(
            {
                QuietStandardError quiet;
                std::fprintf(stderr, "written just before the crash\n");
                k.crash();
            },
            "written just before the crash");
    }
}
