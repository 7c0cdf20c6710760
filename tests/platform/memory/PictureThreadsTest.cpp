#include "platform/memory/PictureThreads.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets how many threads a picture may keep busy, and puts back the machine's own number after.
class PictureThreads : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::SetThreadsPerPicture(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    }
};

} // namespace

TEST_F(PictureThreads, ThreadsForGivesOnePerShareWithinTheMostAndTheSetting)
{
    struct Case {
        qint64 work, perThread;
        int most, perPicture, expected;
    };
    const Case cases[] = {
        { 0, 100, 4, 8, 1 }, // nothing to do is still done on the calling thread
        { 99, 100, 4, 8, 1 }, { 250, 100, 4, 8, 2 }, { 10000, 100, 4, 8, 4 }, // the most
        { 10000, 100, 16, 3, 3 }, // the setting
        { 10000, 100, 0, 8, 1 }, // at least one, however small the most
        { 10000, 0, 4, 8, 4 }, // a share of nothing counts as one
    };
    for (const Case& c : cases) {
        platform::SetThreadsPerPicture(c.perPicture);
        EXPECT_EQ(platform::ThreadsFor(c.work, c.perThread, c.most), c.expected)
            << c.work << " by " << c.perThread << ", at most " << c.most << ", " << c.perPicture << " per picture";
    }
}

// Every item is in exactly one block, the blocks are whole but the last, each thread is one of those asked for and
// takes its blocks in rising order, and all is done on return.
TEST_F(PictureThreads, ForEachBlockCoversEveryItemOnceInBlocksOfTheGivenSize)
{
    struct Case {
        qint64 count, perBlock;
        int threads;
    };
    const Case cases[] = {
        { 0, 10, 4 }, { 1, 10, 4 }, { 10, 10, 4 }, { 11, 10, 4 }, { 1000, 7, 1 }, { 1000, 7, 5 }, { 1000, 0, 3 },
        { 3, 1, 16 }, // more threads than blocks
    };
    for (const Case& c : cases) {
        const qint64 perBlock = std::max<qint64>(1, c.perBlock);
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
        std::mutex mutex;
        std::vector<std::vector<qint64>> startsOf(static_cast<std::size_t>(std::max(1, c.threads)));
        bool wrongBlock = false, wrongThread = false;
        platform::ForEachBlock(c.count, c.perBlock, c.threads, [&](int thread, qint64 from, qint64 to) {
            const std::lock_guard lock(mutex);
            if (thread < 0 || thread >= c.threads) {
                wrongThread = true;
                return;
            }
            if (from % perBlock != 0 || to <= from || to > c.count || (to - from != perBlock && to != c.count))
                wrongBlock = true;
            for (qint64 i = from; i < to && i < c.count; ++i)
                ++seen[static_cast<std::size_t>(i)];
            startsOf[static_cast<std::size_t>(thread)].push_back(from);
        });
        const std::string name
            = std::to_string(c.count) + " by " + std::to_string(c.perBlock) + " on " + std::to_string(c.threads);
        EXPECT_FALSE(wrongThread) << name;
        EXPECT_FALSE(wrongBlock) << name;
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n == 1; })) << name;
        for (const std::vector<qint64>& starts : startsOf)
            EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << name;
    }
}
