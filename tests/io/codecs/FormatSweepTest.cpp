/*
 * Reads WebP and TIFF files written by ImageMagick through io::ReadPictureFile and checks the
 * pixels that come back. Fixture pictures are saved as PNG in a temporary folder, and ImageMagick
 * turns them into the file under test. The first test lets ImageMagick decode that same file to
 * raw bytes and compares the two readings, so ImageMagick is both writer and judge. The second
 * compares with the fixture picture itself and also checks the message the reader gives. Both are
 * skipped where ImageMagick is not installed.
 */
#include "io/codecs/Transparency.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using namespace io::fixtures;

namespace {

// Searches the PATH and gives an empty string when the program is not there, which the tests check
// before they run anything.
QString ImageMagick()
{
    return QStandardPaths::findExecutable("convert-im6.q16");
}

// Blocks until the program ends, for at most 60 seconds. The output is filled only when true is
// returned.
bool RunImageMagick(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(ImageMagick(), arguments);
    // A program that could not be started also makes waitForFinished return false, so the start
    // needs no check of its own.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// What ImageMagick itself reads from the file, over white as the program shows a picture without its alpha.
std::optional<QImage> ImageMagickOverWhite(const QString& path, QSize size)
{
    QByteArray raw;
    // "[0]" takes the first frame or page alone. "RGB:-" writes bare bytes to standard output,
    // three to a pixel with no header, so the size has to come from the caller and is checked by
    // the byte count: 37 x 23 pixels must give 2553 bytes.
    if (!RunImageMagick(
            { path + "[0]", "-auto-orient", "-background", "white", "-alpha", "remove", "-depth", "8", "RGB:-" }, &raw)
        || raw.size() != static_cast<qsizetype>(size.width()) * size.height() * 3)
        return std::nullopt;
    QImage picture(size, QImage::Format_RGB888);
    // Copied row by row because QImage pads each row to a multiple of four bytes and the raw data
    // does not: a row 37 pixels wide has 111 bytes here but takes 112 in the picture.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y), raw.constData() + static_cast<qsizetype>(y) * size.width() * 3,
            static_cast<std::size_t>(size.width()) * 3);
    return picture.convertToFormat(QImage::Format_RGBX8888);
}

} // namespace

// WebP and TIFF files of the kinds other programs write, made by ImageMagick from one picture, read as ImageMagick
// reads them.
TEST(FormatSweep, WebPAndTiffOfEveryCommonKindReadAsImageMagickReadsThem)
{
    if (ImageMagick().isEmpty())
        GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    QTemporaryDir dir;
    const QString source = dir.filePath("source.png");
    ASSERT_TRUE(WriteFile(source, Encode(MakePattern(37, 23), "png")));
    const QString sprite = dir.filePath("sprite.png");
    ASSERT_TRUE(WriteFile(sprite, Encode(MakeSprite(), "png")));
    struct Case {
        // Serves as the file name and as the label of a failure; its extension tells ImageMagick
        // which format to write.
        const char* name;
        QStringList options;
        bool fromSprite = false;
    };
    // The options stand between the input and the output file on the command line. "-orient" only
    // sets the tag and moves no pixels, so the reader has to turn the bottom-up picture itself, as
    // "-auto-orient" does on the expected side.
    const Case cases[] = {
        { "lossless.webp", { "-define", "webp:lossless=true" } },
        { "lossy.webp", { "-quality", "80" } },
        { "lossy-alpha.webp", { "-quality", "80" }, true },
        { "lossless-alpha.webp", { "-define", "webp:lossless=true" }, true },
        { "plain.tif", { "-compress", "none" } },
        { "lzw.tif", { "-compress", "lzw" } },
        { "zip.tif", { "-compress", "zip" } },
        { "packbits.tif", { "-compress", "rle" } },
        { "jpeg.tif", { "-compress", "jpeg", "-quality", "90" } },
        { "big-endian.tif", { "-endian", "MSB", "-compress", "lzw" } },
        { "planar.tif", { "-interlace", "plane" } },
        { "tiled.tif", { "-define", "tiff:tile-geometry=16x16" } },
        { "grey.tif", { "-colorspace", "gray", "-type", "grayscale" } },
        { "palette.tif", { "-type", "palette" } },
        { "sixteen-bit.tif", { "-depth", "16" } },
        { "bilevel.tif", { "-monochrome" } },
        { "alpha.tif", {}, true },
        { "associated-alpha.tif", { "-define", "tiff:alpha=associated" }, true },
        { "bottom-up.tif", { "-orient", "bottom-left" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(RunImageMagick(QStringList { c.fromSprite ? sprite : source } + c.options + QStringList { path }));
        // Must match the size given to MakePattern above, since the raw bytes carry none.
        const QSize size = c.fromSprite ? MakeSprite().size() : QSize(37, 23);
        const std::optional<QImage> expected = ImageMagickOverWhite(path, size);
        ASSERT_TRUE(expected.has_value());
        const std::optional<QImage> read = io::ReadPictureFile(path);
        ASSERT_TRUE(read.has_value());
        // Premultiplied alpha, and lossy pictures decoded by other code, may differ by a level.
        EXPECT_LE(LargestChannelDifference(io::OverWhite(*read), *expected), 1);
    }
}

// An animation and a document of several pages show their first frame or page, and say what else there is.
TEST(FormatSweep, AWebPAnimationOrATiffOfPagesGivesItsFirstAndSaysSo)
{
    if (ImageMagick().isEmpty())
        GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    QTemporaryDir dir;
    const QString first = dir.filePath("first.png");
    const QString second = dir.filePath("second.png");
    ASSERT_TRUE(WriteFile(first, Encode(MakePattern(16, 12), "png")));
    ASSERT_TRUE(WriteFile(second, Encode(MakeTiles(16, 12), "png")));
    struct Case {
        const char* name;
        QStringList options;
        // Words that must occur somewhere in the reader's message.
        const char* said;
    };
    const Case cases[] = {
        { "animation.webp", { "-define", "webp:lossless=true", "-delay", "10", "-loop", "0" },
            "first of its 3 frames" },
        { "pages.tif", { "-compress", "lzw" }, "first of its 3 pages" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        // The options come before the inputs because "-delay" applies to the pictures read after
        // it. Three inputs make the three frames or pages that the message has to count.
        ASSERT_TRUE(RunImageMagick(c.options + QStringList { first, second, first, path }));
        QString said;
        const std::optional<QImage> read = io::ReadPictureFile(path, &said);
        ASSERT_TRUE(read.has_value());
        // Lossless WebP and LZW lose nothing, so no difference is allowed here.
        EXPECT_EQ(LargestChannelDifference(io::OverWhite(*read), MakePattern(16, 12)), 0);
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
    }
}
