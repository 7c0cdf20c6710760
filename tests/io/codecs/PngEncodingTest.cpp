#include "io/codecs/PngEncoding.h"

#include "io/codecs/LibraryDecoding.h"
#include "tests/io/PictureFixtures.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <thread>

using namespace io::fixtures;

TEST(EncodePngQuickly, WritesPngsThatOtherReadersReadBackExactly)
{
    // One row, rows in one stripe, and enough rows for many stripes of the one compressed stream.
    const QSize sizes[] = { { 1, 1 }, { 7, 5 }, { 130, 2 }, { 301, 1031 } };
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QImage picture = MakePattern(size.width(), size.height());
        const QByteArray png = io::EncodePngQuickly(picture);
        ASSERT_GE(png.size(), 33);
        EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(static_cast<std::uint8_t>(png[25]), 2); // red, green and blue without alpha
        // Qt's reader uses libpng, which checks every chunk's CRC and the stream's checksum.
        EXPECT_EQ(LargestChannelDifference(QImage::fromData(png, "png"), picture), 0);
        const io::Decoded own = io::DecodeWithLibraries(png, "png");
        ASSERT_EQ(own.outcome, io::Decoded::Outcome::Picture);
        EXPECT_EQ(LargestChannelDifference(own.picture, picture), 0);
    }
    EXPECT_TRUE(io::EncodePngQuickly(QImage()).isEmpty());
    const std::atomic<bool> cancelled { true };
    EXPECT_TRUE(io::EncodePngQuickly(MakePattern(20, 20), &cancelled).isEmpty());
}

namespace {

void* RefuseMemory(std::size_t)
{
    return nullptr;
}

} // namespace

TEST(EncodePngQuickly, AMomentShortOfMemoryFailsOnlyThePictureOfThatMoment)
{
    // A thread of its own, whose compressor for small pictures is yet to be made.
    std::thread([] {
        const QImage sprite = MakePattern(24, 24);
        libdeflate_set_memory_allocator(RefuseMemory, std::free);
        EXPECT_TRUE(io::EncodePngQuickly(sprite).isEmpty());
        libdeflate_set_memory_allocator(std::malloc, std::free);
        const QByteArray png = io::EncodePngQuickly(sprite);
        ASSERT_FALSE(png.isEmpty());
        EXPECT_EQ(LargestChannelDifference(QImage::fromData(png, "png"), sprite), 0);
    }).join();
}
