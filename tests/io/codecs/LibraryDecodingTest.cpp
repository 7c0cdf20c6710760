#include "io/codecs/LibraryDecoding.h"

#include "io/codecs/PictureDecoding.h"
#include "io/codecs/Transparency.h"
#include "tests/io/PictureFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace io::fixtures;

namespace {

QByteArray Encode16BitPng(const QImage& picture)
{
    return Encode(picture.convertToFormat(QImage::Format_RGBX64), "png");
}

// A BMP whose rows are stored top-down, as a negative height says.
QByteArray TopDown(const QImage& picture)
{
    QByteArray bmp = Encode(picture.convertToFormat(QImage::Format_RGB32), "bmp");
    const int rowBytes = (picture.width() * 3 + 3) / 4 * 4;
    const int offset = BmpPixelOffset(bmp);
    QByteArray flipped = bmp.left(offset);
    for (int row = picture.height() - 1; row >= 0; --row)
        flipped.append(bmp.mid(offset + row * rowBytes, rowBytes));
    const std::int32_t height = -picture.height();
    for (int i = 0; i < 4; ++i)
        flipped[22 + i] = static_cast<char>((static_cast<std::uint32_t>(height) >> (8 * i)) & 0xFF);
    return flipped;
}

// A 32-bit BMP whose fourth byte holds values that are not alpha in an uncompressed file.
QByteArray ThirtyTwoBit(const QImage& picture)
{
    QByteArray bmp = BmpHeader(picture.width(), picture.height(), 32);
    for (int y = picture.height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            bmp.append(static_cast<char>(qBlue(c)));
            bmp.append(static_cast<char>(qGreen(c)));
            bmp.append(static_cast<char>(qRed(c)));
            bmp.append(static_cast<char>(x * 40));
        }
    }
    return bmp;
}

QByteArray InterlacedGif(int width, int height, const QList<QRgb>& palette)
{
    GifFrame frame { 0, 0, width, height, {} };
    for (int i = 0; i < width * height; ++i)
        frame.indices.push_back(static_cast<std::uint8_t>(i % 256));
    QByteArray gif = EncodeGif(width, height, palette, 0, { frame });
    // The descriptor's last byte, after the screen, the palette, the control block and the frame's place and size.
    gif[13 + 768 + 8 + 9] = 0x40;
    return gif;
}

} // namespace

// The program's own decoders take the common files and must give exactly what Qt's readers give for them.
TEST(LibraryDecoding, GivesWhatQtsReadersGive)
{
    const QImage pattern = MakePattern(37, 23);
    const QImage photo = MakeTiles(64, 48);
    QImage translucent = MakePattern(9, 7).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 9; ++x)
        translucent.setPixel(x, 3, qRgba(200, 100, 50, x * 30));
    QImage indexed(10, 6, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(0, 0, 0), qRgb(255, 0, 0), qRgba(0, 255, 0, 0), qRgba(0, 0, 255, 100) });
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + y) % 4));
    }
    const QList<QRgb> palette = MakePalette();
    const GifFrame small { 1, 1, 3, 2, { 5, 6, 7, 8, 9, 10 }, 7 };

    struct Case {
        const char* name;
        QByteArray type;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "24-bit BMP with padded rows", "bmp", Encode(pattern.convertToFormat(QImage::Format_RGB32), "bmp") },
        { "24-bit BMP stored top-down", "bmp", TopDown(pattern) },
        { "32-bit BMP", "bmp", ThirtyTwoBit(pattern) },
        { "PNG", "png", Encode(pattern, "png") },
        { "PNG with an alpha channel", "png", Encode(translucent, "png") },
        { "PNG with a palette and transparent entries", "png", Encode(indexed, "png") },
        { "grey PNG", "png", Encode(pattern.convertToFormat(QImage::Format_Grayscale8), "png") },
        { "16-bit PNG", "png", Encode16BitPng(pattern) },
        { "JPEG", "jpeg", Encode(photo, "jpeg", 90) },
        { "progressive JPEG", "jpeg", EncodeProgressiveJpeg(photo) },
        { "grey JPEG", "jpeg", Encode(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg", 90) },
        { "JPEG turned by its orientation tag", "jpeg", EncodeJpegWithOrientation(photo, 6) },
        { "GIF", "gif", EncodeGif(3, 2, palette, 0, { { 0, 0, 3, 2, { 1, 2, 3, 4, 5, 6 } } }) },
        { "GIF frame smaller than its screen, with a transparent index", "gif",
            EncodeGif(5, 4, palette, 3, { small }) },
        { "interlaced GIF", "gif", InterlacedGif(7, 19, palette) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const io::Decoded own = io::DecodeWithLibraries(c.bytes, c.type);
        ASSERT_EQ(own.outcome, io::Decoded::Outcome::Picture) << "left to Qt's readers";
        const QImage reference = ReadWithQt(c.bytes);
        ASSERT_FALSE(reference.isNull());
        EXPECT_EQ(LargestChannelDifference(io::OverWhite(own.picture), reference), 0);
        EXPECT_EQ(LargestShownDifference(own.picture, ReadWithQtAsIs(c.bytes)), 0) << "alpha and all";
        const std::optional<QImage> decoded = io::DecodePicture(c.bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(InWorkingLayout(*decoded));
        EXPECT_EQ(LargestShownDifference(*decoded, own.picture), 0);
    }
}

// A progressive JPEG that first gives a warning (stray bytes before its second scan) and then a fatal error (a
// Huffman table after it with more codes than there can be), the order in which TurboJPEG reports the error as a
// warning.
QByteArray JpegFailingAfterAWarning()
{
    QByteArray jpeg = EncodeProgressiveJpeg(MakeTiles(32, 16));
    const qsizetype first = jpeg.indexOf("\xFF\xDA");
    const qsizetype second = jpeg.indexOf("\xFF\xDA", first + 2);
    const qsizetype table = jpeg.indexOf("\xFF\xC4", second);
    if (first < 0 || second < 0 || table < 0)
        return {};
    // The sixteen code counts follow the length and the table's class and number.
    jpeg.replace(table + 5, 16, QByteArray(16, '\x7F'));
    jpeg.insert(second, QByteArray("\x12\x34", 2));
    return jpeg;
}

TEST(LibraryDecoding, NeverGivesAJpegThatFailedPartWay)
{
    const QByteArray jpeg = JpegFailingAfterAWarning();
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_EQ(io::DecodeWithLibraries(jpeg, "jpeg").outcome, io::Decoded::Outcome::NotMine);
    const std::optional<QImage> decoded = io::DecodePicture(jpeg);
    if (decoded) {
        EXPECT_TRUE(IsOpaque(*decoded));
    }
}

// A PNG with a palette and a transparent entry whose last chunk is damaged: libspng applies the transparency, then
// reads the damaged chunk and forgets it had any.
QByteArray PngWithADamagedEnd()
{
    QImage indexed(8, 6, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgba(0, 0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255) });
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + y) % 3));
    }
    QByteArray png = Encode(indexed, "png");
    const qsizetype end = png.indexOf("IEND");
    if (end < 0)
        return {};
    png[end + 1] = 'C';
    return png;
}

TEST(LibraryDecoding, NeverGivesAPngWhoseLayoutHidesItsTransparency)
{
    const QByteArray png = PngWithADamagedEnd();
    ASSERT_FALSE(png.isEmpty());
    const std::optional<QImage> decoded = io::DecodePicture(png);
    if (decoded) {
        EXPECT_TRUE(InWorkingLayout(*decoded));
    }
}

TEST(LibraryDecoding, LeavesOtherKindsToQtsReaders)
{
    QImage indexed(4, 4, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    indexed.fill(1);
    QByteArray runLength = BmpHeader(4, 3, 8);
    runLength[30] = 1; // BI_RLE8
    struct Case {
        const char* name;
        QByteArray type;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "8-bit BMP", "bmp", Encode(indexed, "bmp") },
        { "run-length BMP", "bmp", runLength + QByteArray("\x04\x01\x00\x01", 4) },
        { "PNG cut in its image data", "png", Encode(MakePattern(40, 40), "png").chopped(40) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(io::DecodeWithLibraries(c.bytes, c.type).outcome, io::Decoded::Outcome::NotMine);
    }
}
