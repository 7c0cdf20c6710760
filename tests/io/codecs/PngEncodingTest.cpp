#include "io/codecs/PngEncoding.h"

#include "io/codecs/LibraryDecoding.h"
#include "tests/io/PictureFixtures.h"

#include <gtest/gtest.h>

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
