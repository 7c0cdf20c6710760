#include "io/codecs/PictureDecoding.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"
#include "tests/support/Sanitizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace io::fixtures;

namespace {

// The process's address space now, from its status.
qint64 AddressSpaceBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

TEST(Io, WantOfMemoryRefusesThePictureAndTheProgramGoesOn)
{
    if (testsupport::UnderAddressSanitizer())
        GTEST_SKIP() << "AddressSanitizer's allocator reserves its memory up front and ignores an address-space limit";
    QTemporaryDir dir;
    const QString sparse = dir.filePath("sparse.bmp");
    ASSERT_TRUE(WriteSparseFile(sparse, SmallRunLengthBmp(), 400LL << 20));
    const QByteArray bigBmp = BmpHeader(10000, 10000, 24) + QByteArray(100, '\x40');
    const QImage picture = MakeTiles(4096, 4096); // 64 MB, made before the limit
    struct Case {
        const char* name;
        std::function<bool()> succeeds;
        qint64 room = 32LL << 20;
    };
    const Case cases[] = {
        { "reading a file of 400 MB", [&] { return io::ReadPictureFile(sparse).has_value(); } },
        { "decoding a BMP of 100 megapixels", [&] { return io::DecodePicture(bigBmp).has_value(); } },
        { "encoding a BMP", [&] { return !io::EncodeBmp(picture).isEmpty(); } },
        { "encoding a PNG", [&] { return !io::EncodePng(picture).isEmpty(); } },
        // A save holds only a few blocks of the file at a time.
        { "saving", [&] { return io::WritePictureFile(picture, dir.filePath("saved.bmp")).has_value(); }, 1LL << 20 },
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a process of its own, with room for little more than it holds already: the allocation fails, the
        // picture is refused and the process ends as it chooses, not by an uncaught exception.
        EXPECT_EXIT(
            {
                const qint64 now = AddressSpaceBytes();
                rlimit limit {};
                ::getrlimit(RLIMIT_AS, &limit);
                limit.rlim_cur = static_cast<rlim_t>(now + c.room);
                if (now < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                    std::_Exit(2);
                std::_Exit(c.succeeds() ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
}
