/*
 * Checks the picture encoders in two ways: by having ImageMagick read saved files back, and by
 * looking at the encoded bytes directly. For the round trip, a fixture picture is written to a
 * temporary folder, decoded to raw RGBA by an outside process, and compared with what the file
 * type can hold of it, transparency included. The other tests encode in memory and check header
 * fields, compare two encodings byte for byte, or check that a refused write leaves the folder as
 * it was. The round trip is skipped where ImageMagick is not installed.
 */
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using io::FileType;
using namespace io::fixtures;

namespace {

// What ImageMagick reads from a file, as 8-bit RGBA rows; nothing where it cannot read it.
std::optional<QImage> ReadWithImageMagick(const QString& path, QSize size)
{
    QProcess process;
    // RGBA output to stdout is bare pixels with no header, which is why the caller has to supply
    // the size.
    process.start(QStandardPaths::findExecutable("convert-im6.q16"), { path, "-depth", "8", "RGBA:-" });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    const QByteArray raw = process.readAllStandardOutput();
    // With no header, the byte count is the only check on the dimensions: 40 x 24 must give
    // exactly 3840 bytes. A picture of another area, or several frames in a row, ends here rather
    // than being read out of step.
    if (raw.size() != static_cast<qsizetype>(size.width()) * size.height() * 4)
        return std::nullopt;
    QImage read(size, QImage::Format_RGBA8888);
    // Copying row by row leaves the stride to QImage, while the raw data has its rows packed.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(read.scanLine(y), raw.constData() + static_cast<qsizetype>(y) * size.width() * 4,
            static_cast<std::size_t>(size.width()) * 4);
    return read;
}

// How a type holds what the picture shows.
enum class Keeps {
    Alpha, // every pixel as it is (a transparent one's colour aside, which nobody sees)
    TransparentOnly, // wholly transparent pixels stay so, the rest show over white
    Nothing, // everything over white
};

std::uint8_t OverWhite(int channel, int alpha)
{
    // Cannot overflow a byte: the first term is at most alpha, so the sum is at most 255. Channel
    // 100 at alpha 128 gives 50 + 127 = 177; alpha 0 gives 255, plain white.
    return static_cast<std::uint8_t>(std::lround(channel * alpha / 255.0) + 255 - alpha);
}

// The largest difference of any channel between what was read and what the picture should look like in the file.
int LargestDifference(const QImage& read, const QImage& picture, Keeps keeps)
{
    // Brings the picture to the byte order of the decoded one, so that both can be walked by plain
    // byte offsets. The decoded image must be RGBA8888 and at least as large, since its bounds are
    // not checked here.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    int largest = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            const std::uint8_t* p = rgba.constScanLine(y) + 4 * x;
            const std::uint8_t* r = read.constScanLine(y) + 4 * x;
            std::uint8_t expected[4] = { p[0], p[1], p[2], p[3] };
            // Where the type keeps full transparency, the colour under such a pixel is free to
            // change, so only its alpha is compared. Under Nothing the same pixel counts as
            // visible and is expected to be opaque white.
            const bool hidden = p[3] == 0 && keeps != Keeps::Nothing;
            // Reached by partly transparent pixels under TransparentOnly, and under Nothing by
            // fully transparent ones too.
            if (p[3] != 255 && !hidden && keeps != Keeps::Alpha) {
                for (int c = 0; c < 3; ++c)
                    expected[c] = OverWhite(p[c], p[3]);
                expected[3] = 255;
            }
            for (int c = hidden ? 3 : 0; c < 4; ++c)
                largest = std::max(largest, std::abs(r[c] - expected[c]));
        }
    }
    return largest;
}

// The file's bytes, or none where it cannot be made.
QByteArray Encoded(const QImage& picture, FileType type, const io::EncodeSettings& settings = {})
{
    // A refusal turns into an empty array, so callers that index into the result check its size or
    // a found position first.
    return io::EncodePicture(picture, type, settings).value_or(QByteArray());
}

} // namespace

TEST(FileTypeOfName, GoesByTheExtensionWhateverItsCaseAndIsBmpOtherwise)
{
    // Only the last extension counts, and it must match whole: "a.jpg.bmp" and "a.gifx" are both
    // BMP. A dot in a folder name does not count either.
    const std::pair<const char*, FileType> cases[] = {
        { "a.png", FileType::Png },
        { "A.PNG", FileType::Png },
        { "a.jpg", FileType::Jpeg },
        { "a.JPEG", FileType::Jpeg },
        { "a.webp", FileType::WebP },
        { "a.tif", FileType::Tiff },
        { "a.TIFF", FileType::Tiff },
        { "a.gif", FileType::Gif },
        { "a.bmp", FileType::Bmp },
        { "a", FileType::Bmp },
        { "a.jpg.bmp", FileType::Bmp },
        { "a.jpe", FileType::Bmp },
        { "a.gifx", FileType::Bmp },
        { "/some/folder.png/picture", FileType::Bmp },
    };
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(io::FileTypeOfName(name), type);
    }
}

TEST(WritePicture, ImageMagickReadsWhatEachTypeHolds)
{
    if (QStandardPaths::findExecutable("convert-im6.q16").isEmpty())
        GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    struct Case {
        const char* name;
        Keeps keeps;
        int tolerance; // for JPEG, which is lossy
        // The bytes the file must start with. TIFF's end in a zero, so its length is given
        // explicitly; built from the bare literal, the array would stop after three bytes.
        QByteArray signature;
    };
    const Case cases[] = {
        { "saved.png", Keeps::Alpha, 0, QByteArray("\x89PNG\r\n\x1a\n", 8) },
        { "saved.webp", Keeps::Alpha, 0, "RIFF" },
        { "saved.tiff", Keeps::Alpha, 0, QByteArray("II*\0", 4) },
        { "saved.gif", Keeps::TransparentOnly, 0, "GIF89a" },
        { "saved.bmp", Keeps::Nothing, 0, "BM" },
        { "saved.jpg", Keeps::Nothing, 3, "\xFF\xD8" },
    };
    struct Picture {
        const char* what;
        QImage picture;
        bool flat; // flat tiles, which JPEG keeps within a few levels; it is compared only on those
    };
    const Picture pictures[] = { { "tiles", MakeTiles(40, 24), true }, { "pattern", MakePattern(13, 6), false },
        { "sprite", MakeSprite(), false } };
    for (const Picture& p : pictures) {
        for (const Case& c : cases) {
            if (c.tolerance > 0 && !p.flat)
                continue;
            SCOPED_TRACE(testing::Message() << p.what << " as " << c.name);
            // A fresh folder for each pair, so no write meets a file left by an earlier one.
            QTemporaryDir dir;
            const QString path = dir.filePath(c.name);
            const io::Result<void> written
                = io::WritePicture(p.picture, path, io::FileTypeOfName(path), io::Durability::Durable);
            ASSERT_TRUE(written) << written.failure().Text().toStdString();
            EXPECT_TRUE(ReadFile(path).startsWith(c.signature));
            const std::optional<QImage> read = ReadWithImageMagick(path, p.picture.size());
            // Stops the whole test, since the comparison below dereferences the result.
            ASSERT_TRUE(read.has_value());
            EXPECT_LE(LargestDifference(*read, p.picture, c.keeps), c.tolerance);
        }
    }
}

TEST(EncodePicture, WritesAlphaOnlyWhereAPixelNeedsIt)
{
    const QImage opaque = MakePattern(5, 4);
    // RGBA, but every pixel opaque: written as an opaque picture is.
    const QImage opaqueWithAlpha = opaque.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray png = Encoded(opaqueWithAlpha, FileType::Png);
    // The colour type is at offset 25: 8 bytes of signature, 8 of chunk length and name, 8 of
    // width and height, 1 of bit depth.
    ASSERT_GE(png.size(), 26);
    EXPECT_EQ(static_cast<std::uint8_t>(png[25]), 2); // red, green, blue
    EXPECT_EQ(Encoded(opaqueWithAlpha, FileType::Png), Encoded(opaque, FileType::Png));
    const QByteArray sprite = Encoded(MakeSprite(), FileType::Png);
    ASSERT_GE(sprite.size(), 26);
    EXPECT_EQ(static_cast<std::uint8_t>(sprite[25]), 6); // red, green, blue, alpha
    // BMP stays 24-bit, the sprite over white.
    const QByteArray bmp = Encoded(MakeSprite(), FileType::Bmp);
    // Bits per pixel take bytes 28 and 29, low byte first: 14 bytes of file header, then 14 into
    // the next header.
    ASSERT_GE(bmp.size(), 30);
    EXPECT_EQ(static_cast<std::uint8_t>(bmp[28]), 24);
}

TEST(EncodePicture, JpegIsQualityNinetyTwoWithoutChromaSubsampling)
{
    const QImage picture = MakePattern(32, 16);
    const QByteArray jpeg = Encoded(picture, FileType::Jpeg);
    // The baseline frame header. Were it absent, indexOf would give -1 and the test would stop
    // before indexing.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    ASSERT_GT(frame, 0);
    // Three components, each sampled 1 x 1.
    ASSERT_EQ(static_cast<std::uint8_t>(jpeg[frame + 9]), 3);
    // Component entries are three bytes long with the sampling factors second, hence offsets 11,
    // 14 and 17 from the marker. 0x11 is horizontal 1 in the high half and vertical 1 in the low
    // half.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(static_cast<std::uint8_t>(jpeg[frame + 11 + 3 * c]), 0x11) << "component " << c;
    io::EncodeSettings lower;
    lower.jpegQuality = 50;
    EXPECT_LT(Encoded(picture, FileType::Jpeg, lower).size(), jpeg.size());
    // Naming the default explicitly must give the same bytes as leaving the settings alone.
    lower.jpegQuality = io::DefaultJpegQuality;
    EXPECT_EQ(Encoded(picture, FileType::Jpeg, lower), jpeg);
}

TEST(WritePicture, RefusesAGifOfMoreThan256ColoursSayingWhyAndKeepsTheOldFile)
{
    // Every pixel has its own colour, as red follows x and green follows y, neither passing 240:
    // 17 x 16 makes 272 colours. Dropping the last column leaves exactly 256, the most a GIF
    // palette holds.
    QImage many(17, 16, QImage::Format_RGBX8888);
    for (int y = 0; y < many.height(); ++y)
        for (int x = 0; x < many.width(); ++x)
            many.setPixel(x, y, qRgb(x * 15, y * 16, 9));
    QImage exactly256 = many.copy(0, 0, 16, 16);
    QTemporaryDir dir;
    const QString path = dir.filePath("old.gif");
    ASSERT_TRUE(WriteFile(path, "old"));
    const io::Result<QByteArray> encoded = io::EncodePicture(many, FileType::Gif);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.failure().reason, io::Reason::CannotHold);
    EXPECT_TRUE(encoded.failure().Text().contains("256")) << encoded.failure().Text().toStdString();
    const io::Result<void> written = io::WritePicture(many, path, FileType::Gif, io::Durability::Durable);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().Text(), encoded.failure().Text());
    EXPECT_EQ(ReadFile(path), "old");
    // Hidden files are listed too, so a temporary file left behind by the refused write would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "old.gif" });
    // At the limit the write succeeds, and replaces the old file at the same path.
    EXPECT_TRUE(io::SavePictureFile(exactly256, path));
    EXPECT_TRUE(ReadFile(path).startsWith("GIF89a"));
}

TEST(WritePicture, AppliesTheRowFilterToEveryType)
{
    const QImage picture = MakePattern(9, 5);
    const io::RowFilter invert = [](std::uint32_t* pixels, int count) {
        // Flips the three colour bytes and leaves the top one, alpha, alone: 0xFF102030 becomes
        // 0xFFEFDFCF. This matches what invertPixels does by default.
        for (int i = 0; i < count; ++i)
            pixels[i] ^= 0x00FFFFFFu;
    };
    QImage inverted = picture.copy();
    inverted.invertPixels();
    io::EncodeSettings settings;
    settings.filter = invert;
    // At 9 x 5 the picture has at most 45 colours, so GIF can hold it both plain and inverted.
    for (const FileType type : { FileType::Bmp, FileType::Png, FileType::WebP, FileType::Tiff, FileType::Gif }) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_EQ(Encoded(picture, type, settings), Encoded(inverted, type));
    }
}
