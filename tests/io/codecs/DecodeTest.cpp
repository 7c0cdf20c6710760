/*
 * Gives the picture readers whole files, files cut short, files that claim false sizes and things
 * that are not files, and checks the picture, the reason for a refusal and, where a file could be
 * costly, the time. Most tests are a table of cases walked by a loop, with a trace that names the
 * failing case. Those on paths, permissions and lengths write the bytes to a temporary folder
 * first; the others mostly decode from memory. Pictures of different sizes have a negative
 * difference, so a tolerance is checked from below as well as from above. Two tests also run
 * outside programs, jpegtran and the digest tool.
 */
#include "io/codecs/PictureDecoding.h"
#include "io/codecs/Transparency.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using io::DecodePicture;
using io::ReadPictureFile;
using namespace io::fixtures;

namespace {

// Compares every row outside the unchecked ones; the result says where the first difference is.
::testing::AssertionResult RowsMatch(const QImage& actual, const QImage& expected, int uncheckedFrom, int uncheckedTo)
{
    // Must come before the loops, which read both pictures at the coordinates of the expected one.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height();
    for (int y = 0; y < expected.height(); ++y) {
        // The start of the range is left out of the comparison and its end is not, so 2 and 4 skip
        // rows 2 and 3, while 0 and 0 compare every row.
        if (y >= uncheckedFrom && y < uncheckedTo)
            continue;
        for (int x = 0; x < expected.width(); ++x) {
            // The mask drops alpha, so only the colours count; a test that cares about alpha must
            // check it separately.
            const QRgb a = actual.pixel(x, y) & 0xFFFFFF;
            const QRgb e = expected.pixel(x, y) & 0xFFFFFF;
            if (a != e)
                return ::testing::AssertionFailure()
                    << "pixel (" << x << ", " << y << ") is " << std::hex << a << ", expected " << e;
        }
    }
    return ::testing::AssertionSuccess();
}

// Builds the picture a GIF should decode to. The indices run row by row from the top: at a width
// of 3, index number 4 is the pixel at x 1, y 1. There must be at least width times height of
// them, each within the palette, since neither is checked here.
QImage FromIndices(const std::vector<std::uint8_t>& indices, int width, int height, const QList<QRgb>& palette)
{
    QImage picture(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, palette[indices[static_cast<std::size_t>(y * width + x)]]);
    }
    return picture;
}

} // namespace

TEST(ReadPictureFile, RefusesEverythingThatIsNotAReadablePicture)
{
    // The table covers three kinds of refusal: content that is no known picture or is broken,
    // headers that claim too much, and paths that are not ordinary files. The reason is compared
    // as well, because a refusal for the wrong reason would tell the user something false.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage tiles = MakeTiles(32, 32);
    const QByteArray png = Encode(tiles, "png");
    const QByteArray jpeg = Encode(tiles, "jpeg");
    QByteArray random(4096, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char& c : random)
        c = static_cast<char>(generator.bounded(256));
    GifFrame dot { 0, 0, 1, 1, { 1 } };
    // A run-length picture of one column and two billion rows with two bytes of data, a run of one
    // pixel. Its length says little about its size, as runs may stand for many pixels, so the
    // refusal has to come from the size claimed.
    QByteArray runLengthTower = BmpHeader(1, 2000000000, 8) + QByteArray("\x01\x05", 2);
    runLengthTower[30] = 1; // BI_RLE8
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    // Keeps everything up to the end of the first scan's header. The two bytes after the marker
    // hold the header's length, high byte first, and count themselves: for three components it is
    // 12, so 2 + 12 bytes are kept from the marker on.
    const QByteArray scanHeader = jpeg.left(
        scan + 2 + ((static_cast<std::uint8_t>(jpeg[scan + 2]) << 8) | static_cast<std::uint8_t>(jpeg[scan + 3])));
    // If an encoder fails, its bytes are empty and the cut files made from them are too. They are
    // then refused as no picture instead of as damaged, so the failure shows up.
    const QByteArray tiff = io::EncodePicture(tiles, io::FileType::Tiff).value_or(QByteArray());
    const QByteArray webp = io::EncodePicture(tiles, io::FileType::WebP).value_or(QByteArray());
    // A lossless WebP's size sits in the 28 bits after its signature byte, less one each: all ones is 16384.
    QByteArray webpTooLarge = io::EncodePicture(MakePattern(1, 1), io::FileType::WebP).value_or(QByteArray());
    // Steps over the four letters of the tag, the four bytes of the chunk's length and the
    // signature byte.
    const qsizetype vp8l = webpTooLarge.indexOf("VP8L") + 9;
    webpTooLarge[vp8l] = '\xFF';
    webpTooLarge[vp8l + 1] = '\xFF';
    webpTooLarge[vp8l + 2] = '\xFF';
    // Three whole bytes and the low half of the fourth make the 28 bits: 8 + 8 + 8 + 4. The high
    // half holds other flags and must stay as it was. Each side is 14 bits, at most 16383, and one
    // more gives 16384.
    webpTooLarge[vp8l + 3] = static_cast<char>(webpTooLarge[vp8l + 3] | 0x0F);
    // The offset is stored low byte first from byte 10, so 0x40 in byte 11 adds 64 * 256 = 16384
    // to the 54. Even at four bytes a pixel the 32 x 32 picture ends at 54 + 4096 = 4150, long
    // before that.
    QByteArray pixelsPastTheEnd = Encode(tiles, "bmp");
    pixelsPastTheEnd[11] = 0x40; // the data offset, 54 before, becomes 16438

    struct Case {
        const char* name;
        // A function instead of plain bytes, because a folder, a pipe, a link and a missing file
        // cannot be made by writing bytes.
        std::function<bool(const QString& path)> make; // false if the fixture could not be made
        io::Reason reason;
    };
    // The inner function keeps its own copy of the bytes. Most cases pass a temporary, which is
    // gone by the time the loop makes the file.
    auto file = [](const QByteArray& bytes) { return [bytes](const QString& path) { return WriteFile(path, bytes); }; };
    // The width 1073741832 is 2^30 + 8. Multiplied by 24 bits in 32-bit arithmetic it wraps round
    // to 192, a row of only 24 bytes, so a size check has to calculate in wider numbers to see how
    // large the claim is. The negative height marks rows stored from the top down.
    const Case cases[] = {
        { "missing file", [](const QString&) { return true; }, io::Reason::NotFound },
        { "empty file", file({}), io::Reason::NotAPicture },
        { "BMP cut inside its header", file(Encode(tiles, "bmp").left(30)), io::Reason::Damaged },
        { "GIF cut inside its screen descriptor", file(EncodeGif(4, 4, MakePalette(), 0, { dot }).left(10)),
            io::Reason::Damaged },
        { "JPEG cut before its frame header", file(jpeg.left(20)), io::Reason::Damaged },
        { "PNG cut in its image data", file(png.left(png.size() / 2)), io::Reason::Damaged },
        { "PNG without image data", file(PngHeaderOnly(8, 8)), io::Reason::Damaged },
        { "text", file("Just some words, not a picture.\n"), io::Reason::NotAPicture },
        { "a portable pixmap, which Qt reads", file(QByteArray("P6\n2 2\n255\n") + QByteArray(12, '\x7F')),
            io::Reason::NotAPicture },
        { "an icon, which Qt reads", file(Encode(MakePattern(16, 16), "ico")), io::Reason::NotAPicture },
        { "random bytes", file(random), io::Reason::NotAPicture },
        { "BMP claiming 60000 x 60000 pixels", file(BmpHeader(60000, 60000, 24)), io::Reason::TooLarge },
        { "BMP claiming 1073741832 x 2147483642 pixels, top down",
            file(BmpHeader(1073741832, -2147483642, 24) + QByteArray(100, '\x40')), io::Reason::TooLarge },
        { "run-length BMP claiming 2000000000 rows", file(runLengthTower), io::Reason::TooLarge },
        { "GIF claiming 60000 x 60000 pixels", file(EncodeGif(60000, 60000, MakePalette(), 0, { dot })),
            io::Reason::TooLarge },
        { "JPEG claiming 60000 x 60000 pixels", file(WithJpegSize(jpeg, 60000, 60000)), io::Reason::TooLarge },
        { "PNG claiming 60000 x 60000 pixels", file(PngHeaderOnly(60000, 60000)), io::Reason::TooLarge },
        { "BMP header without pixel data", file(BmpHeader(4, 4, 24)), io::Reason::Damaged },
        { "BMP whose pixel data would start past its end", file(pixelsPastTheEnd), io::Reason::Damaged },
        { "run-length BMP without pixel data", file(SmallRunLengthBmp().left(BmpPixelOffset(SmallRunLengthBmp()))),
            io::Reason::Damaged },
        { "progressive JPEG of 65 scans over 64 megapixels",
            file(WithEmptyScans(WithJpegSize(EncodeProgressiveJpeg(tiles), 8000, 8000), 55)), io::Reason::Damaged },
        { "JPEG ending with its scan header", file(scanHeader), io::Reason::Damaged },
        { "JPEG whose only scan is empty", file(scanHeader + "\xFF\xD9"), io::Reason::Damaged },
        { "WebP cut inside its header", file(webp.left(20)), io::Reason::Damaged },
        { "WebP claiming 16384 x 16384 pixels", file(webpTooLarge), io::Reason::TooLarge },
        { "TIFF cut inside its header", file(tiff.left(6)), io::Reason::Damaged },
        { "TIFF cut before its directory", file(tiff.left(tiff.size() / 2)), io::Reason::Damaged },
        { "TIFF claiming 60000 x 60000 pixels", file(TiffHeader(60000, 60000, 8)), io::Reason::TooLarge },
        { "TIFF whose pixels would lie past its end", file(TiffHeader(4, 4, 4000)), io::Reason::Damaged },
        { "a folder", [](const QString& path) { return QDir().mkdir(path); }, io::Reason::Folder },
        { "a named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
            io::Reason::NotAFile },
        { "a link to a named pipe",
            [&dir](const QString& path) {
                // The pipe needs a name of its own, because the path under test is taken by the
                // link to it.
                const QString fifo = dir.filePath("linked-fifo");
                // Opening a pipe to read normally waits for a writer, and none comes here. A
                // reader that did not look through the link at what it leads to would hang instead
                // of failing.
                return ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0 && QFile::link(fifo, path);
            },
            io::Reason::NotAFile },
        { "a link to a device", [](const QString& path) { return QFile::link("/dev/zero", path); },
            io::Reason::NotAFile },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a fresh path, so nothing is left from the one before, and the path of the
        // missing file really is unused. The name ends in .bmp whatever the content.
        const QString path = dir.filePath(QString("case%1.bmp").arg(index++));
        ASSERT_TRUE(c.make(path));
        const io::Result<QImage> read = ReadPictureFile(path);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.failure().reason, c.reason) << read.failure().Text().toStdString();
    }
    SCOPED_TRACE("a device");
    // The device is also given directly, not through a link. It yields zeros without end, so it
    // has to be refused for what it is and not after reading to its end.
    const io::Result<QImage> device = ReadPictureFile("/dev/zero");
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.failure().reason, io::Reason::NotAFile);
}

TEST(ReadPictureFile, RefusesAFileWithoutReadPermission)
{
    // Root may read a file whatever its permission bits say, so the refusal expected below would
    // not come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where permission bits do not stop reading";
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.png");
    ASSERT_TRUE(WriteFile(path, Encode(MakePattern(4, 4), "png")));
    // Leaves the owner the right to write only, which takes away the right to read that the file
    // was made with.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const io::Result<QImage> read = ReadPictureFile(path);
    ASSERT_FALSE(read.has_value());
    // Compares the whole text, since this is what the user gets to see.
    EXPECT_EQ(read.failure().Text(), "permission denied");
}

TEST(ReadPictureFile, DecidesTheTypeByContentNotByName)
{
    QTemporaryDir dir;
    const QImage pattern = MakePattern(9, 7);
    const QImage tiles = MakeTiles(48, 32);
    const QList<QRgb> palette = MakePalette();
    GifFrame frame { 0, 0, 9, 7, {} };
    // Gives the 63 pixels different indices, 0 to 186 in steps of three, so a pixel that lands in
    // the wrong place is likely to show as a wrong colour.
    for (int i = 0; i < 63; ++i)
        frame.indices.push_back(static_cast<std::uint8_t>(i * 3));

    struct Case {
        const char* name;
        QByteArray bytes;
        QImage expected;
        int tolerance;
    };
    // Each name with an extension claims another type than the bytes have, so a reader that went
    // by the name would pick the wrong decoder.
    const Case cases[] = {
        { "photo.jpg", Encode(pattern, "bmp"), pattern, 0 },
        { "picture.bmp", Encode(pattern, "png"), pattern, 0 },
        { "drawing.png", EncodeGif(9, 7, palette, 0, { frame }), FromIndices(frame.indices, 9, 7, palette), 0 },
        { "image.gif", Encode(tiles, "jpeg", 95), tiles, 8 }, // JPEG is lossy
        { "no-extension", Encode(pattern, "png"), pattern, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const std::optional<QImage> read = ReadPictureFile(path);
        ASSERT_TRUE(read.has_value());
        // Pictures without transparency come out in one layout, whichever decoder read them.
        EXPECT_EQ(read->format(), QImage::Format_RGBX8888);
        EXPECT_TRUE(IsOpaque(*read));
        const int difference = LargestChannelDifference(*read, c.expected);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
    }
}

TEST(DecodePicture, TakesTheFirstFrameOfAnAnimatedGif)
{
    // The third colour is used by the second frame alone. Any trace of that frame in the result
    // therefore differs from the first frame.
    const QList<QRgb> palette = { qRgb(200, 10, 10), qRgb(10, 10, 200), qRgb(10, 200, 10) };
    const GifFrame first { 0, 0, 3, 2, { 0, 1, 0, 1, 0, 1 } };
    const GifFrame second { 0, 0, 3, 2, { 2, 2, 2, 2, 2, 2 } };
    const std::optional<QImage> read = DecodePicture(EncodeGif(3, 2, palette, 0, { first, second }));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(LargestChannelDifference(*read, FromIndices(first.indices, 3, 2, palette)), 0);
}

TEST(DecodePicture, SaysWhatAFileThatLoadsOnlyInPartMisses)
{
    const QList<QRgb> palette = { qRgb(200, 10, 10), qRgb(10, 10, 200), qRgb(10, 200, 10) };
    const GifFrame first { 0, 0, 3, 2, { 0, 1, 0, 1, 0, 1 } };
    const GifFrame second { 0, 0, 3, 2, { 2, 2, 2, 2, 2, 2 } };
    // Covers just one pixel, at x 1, y 1, so the count of frames must also include a frame smaller
    // than the picture.
    const GifFrame third { 1, 1, 1, 1, { 1 } };
    QByteArray cutBmp;
    QByteArray cutJpeg;
    QByteArray cutWebP;
    // The fixtures are found by name. If one is renamed its bytes stay empty here, and the case
    // fails because nothing can be decoded from them.
    for (const TruncatedFile& file : TruncatedFiles()) {
        if (file.name == "cut-24bit.bmp")
            cutBmp = file.bytes;
        if (file.name == "cut.jpg")
            cutJpeg = file.bytes;
        if (file.name == "cut.webp")
            cutWebP = file.bytes;
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said; // a part of what is said, or nothing where the whole file is read
    };
    const Case cases[] = {
        { "a whole BMP", Encode(MakePattern(5, 4), "bmp"), nullptr },
        { "a GIF of one frame", EncodeGif(3, 2, palette, 0, { first }), nullptr },
        { "an animated GIF", EncodeGif(3, 2, palette, 0, { first, second, third }), "first of its 3 frames" },
        { "a BMP cut short", cutBmp, "ends early" },
        { "a JPEG cut short", cutJpeg, "ends early" },
        { "a WebP cut short", cutWebP, "ends early" },
        { "a whole WebP", io::EncodePicture(MakePattern(5, 4), io::FileType::WebP).value_or(QByteArray()), nullptr },
        { "a whole TIFF", io::EncodePicture(MakePattern(5, 4), io::FileType::Tiff).value_or(QByteArray()), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with text in it, so the test shows that decoding clears what an earlier call left
        // there and does not just leave it alone when there is nothing to say.
        QString said = QStringLiteral("left over from before");
        ASSERT_TRUE(DecodePicture(c.bytes, &said).has_value());
        if (c.said)
            EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        else
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
    // Nothing is said of a file that is not read at all.
    QString said = QStringLiteral("left over from before");
    EXPECT_FALSE(DecodePicture(QByteArray("no picture"), &said).has_value());
    EXPECT_TRUE(said.isEmpty());
}

TEST(DecodePicture, ReadsTheRowsAWebPCutShortHoldsAndWhitensTheRest)
{
    // Noise hardly compresses, so its bytes are spread over the whole height and a cut at half the
    // file falls among the rows. A plain picture could have nearly all its rows in the first half.
    const QImage tall = MakeNoise(40, 300);
    const QByteArray webp = io::EncodePicture(tall, io::FileType::WebP).value_or(QByteArray());
    const std::optional<QImage> read = DecodePicture(webp.left(webp.size() / 2));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), tall.size());
    int rows = 0;
    // Counts the rows from the top that came out exactly. The height is tested first, so that no
    // row below the picture is copied.
    while (rows < tall.height() && RowsMatch(read->copy(0, rows, 40, 1), tall.copy(0, rows, 40, 1), 0, 0))
        ++rows;
    // Both parts must have rows: with none read the decoder would have given up, and with all read
    // the cut would have tested nothing.
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, tall.height());
    // The first row that differs starts the missing part, and from there on everything must be
    // white. If 140 of the 300 rows match, the other 160 are compared with white, so a
    // half-decoded row or leftover memory fails.
    QImage white(40, tall.height() - rows, QImage::Format_RGBX8888);
    white.fill(Qt::white);
    EXPECT_TRUE(RowsMatch(read->copy(0, rows, 40, tall.height() - rows), white, 0, 0));
}

TEST(DecodePicture, ReadsTheWebPAndTiffFilesItWritesAsTheyWereWritten)
{
    for (const NamedFile& file : WebPAndTiffFiles()) {
        SCOPED_TRACE(file.name.toStdString());
        const std::optional<QImage> read = DecodePicture(file.bytes);
        ASSERT_TRUE(read.has_value());
        // Both pictures are laid over white first, so colours hidden under wholly transparent
        // pixels do not count. Expecting exactly 0 also catches a wrong size, which gives a
        // negative number.
        EXPECT_EQ(LargestChannelDifference(io::OverWhite(*read), io::OverWhite(file.picture)), 0);
    }
}

// The layout says whether a picture has alpha, whatever a file claims: RGBA8888 exactly where some pixel is not
// wholly opaque, and RGBX8888 with every fourth byte 0xFF otherwise.
TEST(DecodePicture, GivesAWebPTheLayoutItsPixelsCallFor)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases {
        // Found by the fuzzer: lossless, the alpha its header speaks of never used.
        { "lossless, two bitstreams",
            QByteArray::fromBase64("UklGRjYAAABXRUJQVlA4TCkAAAAvEoACAKGM6H+Iil+E6EJQVlA4TCkAAAAvEkdJRjgCAAAABAA/AwCAAgC"
                                   "hjAZNzDzMv7ajY7FgivfH0SEiYwJ/gEjbBk3MPMx5AA==") },
    };
    // The fixtures hold both types, and only the WebP files belong to this test.
    for (const NamedFile& file : WebPAndTiffFiles()) {
        if (file.name.endsWith(QLatin1String(".webp")))
            cases.push_back({ "written by us", file.bytes });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> read = DecodePicture(c.bytes);
        // Whether a file loads is not the question here, only the layout of one that does.
        if (!read)
            continue;
        bool opaque = true;
        for (int y = 0; y < read->height(); ++y) {
            // Reads each pixel as one number. On a little-endian machine the fourth byte, alpha,
            // is its top byte: the bytes 10 20 30 FF in hex become 0xFF302010, and the mask leaves
            // 0xFF000000 only where the pixel is wholly opaque.
            const auto* row = reinterpret_cast<const std::uint32_t*>(read->constScanLine(y));
            for (int x = 0; x < read->width(); ++x)
                opaque = opaque && (row[x] & 0xFF000000u) == 0xFF000000u;
        }
        // Checked both ways: a picture with no transparent pixel must not claim alpha, and one
        // with any must not lose it.
        EXPECT_EQ(read->format(), opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    }
}

TEST(DecodePicture, TurnsAJpegUprightAsItsOrientationTagSays)
{
    // The sides differ, so a quarter turn makes the picture 32 x 64. One that was left out gives a
    // wrong size and not just misplaced tiles.
    const QImage stored = MakeTiles(64, 32);
    struct Case {
        const char* name;
        int orientation;
        QImage upright;
    };
    // Tag values 6 and 8 need a quarter turn clockwise and anticlockwise to stand upright. Qt's
    // rotation runs clockwise for positive angles, as y points down, hence 90 and 270.
    const Case cases[] = {
        { "upright", 1, stored },
        { "mirrored", 2, stored.mirrored(true, false) },
        { "upside down", 3, stored.transformed(QTransform().rotate(180)) },
        { "turned left", 6, stored.transformed(QTransform().rotate(90)) },
        { "turned right", 8, stored.transformed(QTransform().rotate(270)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> read = DecodePicture(EncodeJpegWithOrientation(stored, c.orientation));
        ASSERT_TRUE(read.has_value());
        const int difference = LargestChannelDifference(*read, c.upright);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, 8);
    }
}

TEST(DecodePicture, KeepsTransparencyAndLooksOverWhiteAsItAlwaysDid)
{
    // One pixel for each kind of alpha: none, half, full and a quarter. The first has a strong red
    // that must not show.
    QImage translucent(4, 1, QImage::Format_ARGB32);
    translucent.setPixel(0, 0, qRgba(200, 0, 0, 0));
    translucent.setPixel(1, 0, qRgba(0, 0, 0, 128));
    translucent.setPixel(2, 0, qRgba(0, 150, 0, 255));
    translucent.setPixel(3, 0, qRgba(0, 0, 255, 64));
    // What the pixels look like over white. Black at alpha 128 leaves 255 - 128 = 127 of the white
    // in each channel; blue at alpha 64 leaves 255 - 64 = 191 in red and green, while its blue
    // stays at 255.
    QImage translucentExpected(4, 1, QImage::Format_RGBX8888);
    translucentExpected.setPixel(0, 0, qRgb(255, 255, 255));
    translucentExpected.setPixel(1, 0, qRgb(127, 127, 127));
    translucentExpected.setPixel(2, 0, qRgb(0, 150, 0));
    translucentExpected.setPixel(3, 0, qRgb(191, 191, 255));

    // The same left pixel in an indexed picture, where transparency belongs to an entry of the
    // palette and not to the pixel.
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgba(0, 0, 0, 0), qRgb(0, 0, 200) });
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    QImage twoExpected(2, 1, QImage::Format_RGBX8888);
    twoExpected.setPixel(0, 0, qRgb(255, 255, 255));
    twoExpected.setPixel(1, 0, qRgb(0, 0, 200));

    struct Case {
        const char* name;
        QByteArray bytes;
        QImage expected;
    };
    const Case cases[] = {
        { "PNG with an alpha channel", Encode(translucent, "png"), translucentExpected },
        { "PNG with a transparent palette entry", Encode(indexed, "png"), twoExpected },
        { "GIF with a transparent index",
            EncodeGif(2, 1, { qRgb(9, 9, 9), qRgb(0, 0, 200) }, 0, { { 0, 0, 2, 1, { 0, 1 }, 0 } }), twoExpected },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> read = DecodePicture(c.bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->format(), QImage::Format_RGBA8888);
        EXPECT_EQ(qAlpha(read->pixel(0, 0)), 0) << "the first pixel is wholly transparent";
        // The decoded picture is also compared with what Qt gives for the same bytes before
        // anything is laid over white, so the blend cannot hide a difference in how alpha was
        // read.
        EXPECT_EQ(LargestShownDifference(*read, ReadWithQtAsIs(c.bytes)), 0);
        const int difference = LargestChannelDifference(io::OverWhite(*read), c.expected);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, 1); // rounding of the blend
    }
}

// Under AddressSanitizer also the guard of the BMP rows' byte shuffle: a file cut in the middle of a row ends right
// after the last pixels it holds, so a shuffle reading past them reads past the file.
TEST(DecodePicture, FillsWhatATruncatedFileLeavesOut)
{
    for (const TruncatedFile& file : TruncatedFiles()) {
        SCOPED_TRACE(file.name.toStdString());
        const std::optional<QImage> read = DecodePicture(file.bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(IsOpaque(*read));
        // Some fixtures have no expected picture. For them it is enough that they load and come
        // out opaque.
        if (!file.expected.isNull()) {
            // The rows around the cut may depend on how the decoder fills them, so each fixture
            // names a range that is not compared.
            EXPECT_TRUE(RowsMatch(*read, file.expected, file.uncheckedFrom, file.uncheckedTo));
        }
    }
}

TEST(DecodePicture, ReadsPhotosUpToAbout130MegapixelsAndNoLarger)
{
    const QByteArray jpeg = Encode(MakeTiles(16, 16), "jpeg");
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size; // empty where it must be refused
        bool allFill; // a BMP with only a few pixels of its bottom row
    };
    // The sizes stand on both sides of the limit without fixing it exactly: 11314 x 11314 is
    // 128,006,596 pixels and loads, 12000 x 12000 is 144,000,000 and does not. The files
    // themselves are tiny, so the answer has to come from the size in the header.
    const Case cases[] = {
        { "BMP header of a 36-megapixel photo", BmpHeader(7360, 4912, 24) + QByteArray(100, '\x40'), QSize(7360, 4912),
            true },
        { "JPEG of 36 megapixels", WithJpegSize(jpeg, 7360, 4912), QSize(7360, 4912), false },
        { "BMP header of 128 megapixels", BmpHeader(11314, 11314, 24) + QByteArray(100, '\x40'), QSize(11314, 11314),
            true },
        { "BMP header of 144 megapixels", BmpHeader(12000, 12000, 24), QSize(), false },
        { "JPEG of 144 megapixels", WithJpegSize(jpeg, 12000, 12000), QSize(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> read = DecodePicture(c.bytes);
        // Must agree in both directions, so a refused size that starts to load fails here as well.
        ASSERT_EQ(read.has_value(), !c.size.isEmpty());
        if (read) {
            EXPECT_EQ(read->size(), c.size);
            if (c.allFill) {
                // The rows are stored from the bottom up, and 100 bytes hold 33 pixels at the left
                // of the bottom row. The top right corner is therefore far from any data and must
                // have the white fill.
                EXPECT_EQ(read->pixel(c.size.width() - 1, 0), qRgb(255, 255, 255));
            }
        }
    }
}

TEST(DecodePicture, RefusesAJpegWhoseScansWouldCostFarMoreThanAnyRealPictures)
{
    const QImage tiles = MakeTiles(48, 32);
    const QByteArray progressive = EncodeProgressiveJpeg(tiles); // ten scans
    // A segment the decoder skips, holding the bytes of a JPEG of a hundred scans: an embedded thumbnail's scans are
    // not the picture's.
    const QByteArray inner = WithEmptyScans(EncodeProgressiveJpeg(MakeTiles(8, 8)), 90);
    // The marker of an application segment, followed by its length, high byte first. The length
    // counts its own two bytes, hence the + 2, and must fit in 16 bits, so the inner JPEG has to
    // stay small.
    QByteArray segment("\xFF\xEF", 2);
    segment.append(static_cast<char>((inner.size() + 2) >> 8));
    segment.append(static_cast<char>((inner.size() + 2) & 0xFF));
    segment.append(inner);
    QByteArray withThumbnail = progressive;
    // Two bytes in is just after the marker that starts the file, where a segment may stand.
    withThumbnail.insert(2, segment);
    // Every scan costs a pass over all the blocks of the pixels claimed: decoded, these would take minutes.
    const QByteArray small = EncodeProgressiveJpeg(MakeTiles(16, 16));
    // At 8000 x 8000 the luminance alone has 1000 x 1000 blocks of 8 x 8 pixels, so 20000 scans
    // would mean 20 billion visits to a block, from a small file.
    const QByteArray manyEmptyScans = WithEmptyScans(WithJpegSize(small, 8000, 8000), 20000);

    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    // Neither scans nor pixels decide alone. About 2000 scans of 48 x 32 pixels come to some 3
    // million pixel passes and load, while 64 scans of 11500 x 11500 come to over 8 billion and
    // are refused.
    const Case cases[] = {
        { "ten scans, as Qt writes it", progressive, true },
        { "64 scans", WithEmptyScans(progressive, 54), true },
        { "65 scans", WithEmptyScans(progressive, 55), true },
        { "2000 scans of a small picture", WithEmptyScans(progressive, 1990), true },
        { "a skipped segment holding 100 scans", withThumbnail, true },
        { "20000 empty scans over 64 megapixels", manyEmptyScans, false },
        { "2000 empty scans over 11500 x 11500", WithEmptyScans(WithJpegSize(small, 11500, 11500), 1990), false },
        { "64 empty scans over 11500 x 11500", WithEmptyScans(WithJpegSize(small, 11500, 11500), 54), false },
        // The picture alone would fit in the limit, but not with the coefficients its decoder holds for ten scans.
        { "ten scans over 10000 x 10000", WithJpegSize(small, 10000, 10000), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty fixture would be refused too, and the cases that expect a refusal would pass
        // for the wrong reason.
        ASSERT_FALSE(c.bytes.isEmpty());
        QElapsedTimer timer;
        timer.start();
        const std::optional<QImage> read = DecodePicture(c.bytes);
        // A generous bound, so a slow machine passes, yet far below the minutes that the costly
        // cases would take if they were decoded.
        EXPECT_LT(timer.elapsed(), 20000) << "bounded time";
        ASSERT_EQ(read.has_value(), c.loads);
        if (read) {
            // All the cases that load show the 48 x 32 tiles. A new one that loads and is made
            // from another picture needs an expected picture of its own.
            const int difference = LargestChannelDifference(*read, tiles);
            EXPECT_GE(difference, 0);
            EXPECT_LE(difference, 8);
        }
    }
}

TEST(DecodePicture, AValidJpegOfManyScansLoadsAsItsBaselineFileDoes)
{
    const QString jpegtran = QStandardPaths::findExecutable("jpegtran");
    // The file can only be made with this tool, so the test is skipped without it and does not
    // fail.
    if (jpegtran.isEmpty())
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    QTemporaryDir dir;
    const QImage tiles = MakeTiles(200, 120);
    const QByteArray baseline = Encode(tiles, "jpeg");
    ASSERT_TRUE(WriteFile(dir.filePath("baseline.jpg"), baseline));
    // The DC of all three components, then the luminance's AC coefficients one band at a time, then the two
    // chrominance components': 65 scans, each of them data, which no encoder writes by default but any decoder reads.
    QString script = QStringLiteral("0,1,2: 0-0, 0, 0;\n0: 1-2, 0, 0;\n");
    // Adds one scan for each coefficient from 3 to 63, which is 61. With the two scans before and
    // the two after, that makes 65. Both places in the pattern take the same number, as in 3-3.
    for (int band = 3; band <= 63; ++band)
        script += QStringLiteral("0: %1-%1, 0, 0;\n").arg(band);
    script += QStringLiteral("1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n");
    ASSERT_TRUE(WriteFile(dir.filePath("scans.txt"), script.toUtf8()));
    QProcess process;
    // The tool moves the stored coefficients into other scans without decoding to pixels, so
    // nothing is lost on the way and the results can be compared exactly.
    process.start(jpegtran,
        { "-scans", dir.filePath("scans.txt"), "-outfile", dir.filePath("scans.jpg"), dir.filePath("baseline.jpg") });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray manyScans = ReadFile(dir.filePath("scans.jpg"));
    // Makes sure the file really has the scans it is meant to test. Within coded data a 0xFF is
    // followed by a zero or a restart marker, so the pair counted here does not turn up there by
    // chance.
    ASSERT_EQ(manyScans.count("\xFF\xDA"), 65);

    // The baseline file is the measure, not the tiles: the loss of the JPEG encoding is then the
    // same on both sides, and no tolerance is needed.
    const std::optional<QImage> expected = DecodePicture(baseline);
    const std::optional<QImage> read = DecodePicture(manyScans);
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(LargestChannelDifference(*read, *expected), 0) << "the same coefficients, in other scans";
}

TEST(ReadPictureFile, ReadsNoMoreThanTheLongestPictureFile)
{
    QTemporaryDir dir;
    const qint64 longest = io::LongestPictureFile();
    // 512 MB is 134,217,728 pixels of four bytes. The limit must lie above that, or a picture
    // allowed by its size could be refused for the length of its file.
    ASSERT_GT(longest, 512LL << 20) << "a 128-megapixel picture of 32-bit pixels with its header fits";
    struct Case {
        const char* name;
        // The tested lengths are derived from the limit itself, so the cases at the limit and one
        // byte past it stay right if it changes.
        qint64 length;
        bool loads;
    };
    // A few pixels and then nothing but a hole, which takes no room on the disk but reads as zeros.
    const Case cases[] = {
        { "as long as the longest picture file", longest, true },
        { "one byte longer", longest + 1, false },
        { "30 GB long", 30LL << 30, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("sparse.bmp");
        // Some file systems have a lower limit on length, or would need real room for the hole.
        // That says nothing about the reader, so the test is skipped.
        if (!WriteSparseFile(path, SmallRunLengthBmp(), c.length))
            GTEST_SKIP() << "this file system cannot make a file of " << c.length << " bytes with a hole";
        QElapsedTimer timer;
        timer.start();
        const io::Result<QImage> read = ReadPictureFile(path);
        // Even 30 GB must be answered quickly, which works only if the length is judged before the
        // content is read.
        EXPECT_LT(timer.elapsed(), 30000) << "bounded time";
        ASSERT_EQ(read.has_value(), c.loads);
        if (read) {
            EXPECT_EQ(LargestChannelDifference(*read, SmallRunLengthPicture()), 0);
        } else {
            EXPECT_EQ(read.failure().reason, io::Reason::TooLarge);
            EXPECT_TRUE(read.failure().Text().startsWith("too large: a file of "))
                << read.failure().Text().toStdString();
        }
        // All cases use one name, and removing the file gives the next one a fresh start.
        ASSERT_TRUE(QFile::remove(path));
    }
}

// A large BMP is read from its file a block of rows at a time on several threads, and must give exactly what its bytes
// give decoded whole, however it is laid out and wherever it ends.
TEST(ReadPictureFile, ReadsALargeBmpAsItsBytesDecodeWhole)
{
    QTemporaryDir dir;
    // Over four megapixels, so that the rows are shared out among the most threads, in rows that end in padding.
    constexpr int Width = 2001;
    // 2001 x 2100 is 4,202,100 pixels, just over the four million. The odd width gives 24-bit rows
    // of 6003 bytes, which are padded to 6004.
    constexpr int Height = 2100;
    const auto bmp = [](int bits, bool topDown) {
        QByteArray bytes = BmpHeader(Width, topDown ? -Height : Height, bits);
        const qsizetype offset = bytes.size();
        // Rounds each row up to a multiple of four bytes: 6003 + 3 is 6006, divided by 4 is 1501,
        // times 4 is 6004. With 32 bits the row is 8004 bytes and needs no padding.
        bytes.resize(offset + static_cast<qsizetype>((Width * bits / 8 + 3) / 4 * 4) * Height);
        QRandomGenerator random(7);
        // The padding and the unused fourth byte of 32-bit pixels get random values too, so a
        // reader that let them into the picture would show it.
        for (qsizetype i = offset; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(random.bounded(256));
        return bytes;
    };
    const QByteArray bottomUp = bmp(24, false);
    const qsizetype rowBytes = (Width * 3 + 3) / 4 * 4;
    const qsizetype offset = BmpPixelOffset(bottomUp);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The cuts after 1500 rows keep 1000 or 1001 bytes of the next one: 333 whole pixels and then
    // one or two bytes of another. The cut after 1900 rows falls on the border between two rows,
    // and the last one takes away a single byte of the final row's padding.
    const Case cases[] = {
        { "24 bits, bottom up", bottomUp },
        { "24 bits, top down", bmp(24, true) },
        { "32 bits", bmp(32, false) },
        { "more bytes after the pixels", bottomUp + QByteArray(100000, '\x55') },
        { "cut short in the middle of a row", bottomUp.left(offset + rowBytes * 1500 + 1000) },
        { "cut short in the middle of a pixel", bottomUp.left(offset + rowBytes * 1500 + 1001) },
        { "cut short after a whole row, in the last part", bottomUp.left(offset + rowBytes * 1900) },
        { "one byte short", bottomUp.chopped(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds for the cut files as well: 1500 rows of 6004 bytes are about 9 million, above the
        // 8,388,608 asked for. A shorter case would no longer test the reading of large files.
        ASSERT_GE(c.bytes.size(), 8 << 20) << "a file the size of a photo";
        const QString path = dir.filePath("large.bmp");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const std::optional<QImage> read = ReadPictureFile(path);
        const std::optional<QImage> whole = DecodePicture(c.bytes);
        ASSERT_TRUE(read.has_value());
        ASSERT_TRUE(whole.has_value());
        // No row is left out, so the parts read by different threads must meet without a gap, and
        // the missing rows must be filled alike in both ways.
        EXPECT_TRUE(RowsMatch(*read, *whole, 0, 0));
    }
}

TEST(ReadPictureFile, RefusesAFileThatFailsToReadPartWay)
{
    QTemporaryDir dir;
    const QImage tiles = MakeTiles(64, 64);
    GifFrame frame { 0, 0, 64, 64, {} };
    // The indices repeat after 251, which is not a multiple of the width, so neighbouring rows
    // differ and the image data does not shrink to almost nothing.
    for (int i = 0; i < 64 * 64; ++i)
        frame.indices.push_back(static_cast<std::uint8_t>(i % 251));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* size; // as the digest tool prints it
    };
    // One file for each way of reading: plain and indexed BMP, run-length BMP, GIF, both kinds of
    // JPEG and PNG. The 2000 x 1500 BMP has at least 9,000,000 bytes, as much as the files in the
    // test of large BMPs. The zeros after the run-length picture make room for a failure behind
    // its data.
    const Case cases[] = {
        { "bmp", Encode(MakePattern(64, 64), "bmp"), "64x64" },
        { "large.bmp", Encode(MakePattern(2000, 1500).convertToFormat(QImage::Format_RGB32), "bmp"), "2000x1500" },
        { "8-bit.bmp", Encode(tiles.convertToFormat(QImage::Format_Indexed8), "bmp"), "64x64" },
        { "run-length.bmp", SmallRunLengthBmp() + QByteArray(4000, '\0'), "4x2" },
        { "gif", EncodeGif(64, 64, MakePalette(), 0, { frame }), "64x64" },
        { "jpg", Encode(tiles, "jpeg", 90), "64x64" },
        { "progressive.jpg", EncodeProgressiveJpeg(tiles), "64x64" },
        { "png", Encode(MakePattern(64, 64), "png"), "64x64" },
    };
    // What the digest tool prints for the file, read through the shim with reads failing from that offset on.
    const auto readFailingFrom = [](const QString& path, qint64 offset) {
        // Reading happens in a child process, because a library is preloaded when a program starts
        // and the failures must not touch the test's own reads.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", HUETRIM_READ_FAILURE_SHIM);
        environment.insert("HUETRIM_UNREADABLE_FROM", QString::number(offset));
        // The sanitizer's runtime insists on coming first, which the shim must do instead.
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        environment.insert(
            "ASAN_OPTIONS", (sanitizer.isEmpty() ? QString() : sanitizer + ":") + "verify_asan_link_order=0");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HUETRIM_DIGEST_TOOL), { path });
        // A child that fails gives its error text as the result. It equals neither a size nor a
        // refusal, so the comparison fails and shows it.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return "the digest tool failed: " + process.readAllStandardError().right(300).toStdString();
        const QString line = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        // The size, or "refused" and the reason.
        const QString result = line.section(' ', 1, 1);
        // A refusal is returned with all the words after it, since the reason has spaces in it;
        // for a picture the size alone is enough.
        return (result == "refused" ? line.section(' ', 1) : result).toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        // The two copies hold the same bytes and differ only in name, so a difference in the
        // result comes from the shim and not from the content.
        const QString unmarked = dir.filePath(QString("readable.") + c.name);
        const QString marked = dir.filePath(QString("picture.unreadable.") + c.name);
        ASSERT_TRUE(WriteFile(unmarked, c.bytes));
        ASSERT_TRUE(WriteFile(marked, c.bytes));
        const QString size
            = QString::number(c.bytes.size() > 1000 ? 64 : 4) + 'x' + QString::number(c.bytes.size() > 1000 ? 64 : 2);
        // The shim leaves other files alone, and a marked file whose reads never reach the offset reads whole.
        EXPECT_EQ(readFailingFrom(unmarked, 0), c.size);
        // A file of n bytes is read at offsets 0 to n - 1, and the end is seen at n. With failures
        // from n + 1 on, no read is touched.
        EXPECT_EQ(readFailingFrom(marked, c.bytes.size() + 1), c.size);
        // A read that fails halfway, and one that fails only where the end of the file would be seen.
        const std::string refused = "refused " + std::string(std::strerror(EIO));
        EXPECT_EQ(readFailingFrom(marked, c.bytes.size() / 2), refused);
        // Here every byte arrives and only the read that would report the end fails. The picture
        // could be decoded, but a reader that took the error for the end of the file could not
        // tell a whole file from a broken one, so it must refuse.
        EXPECT_EQ(readFailingFrom(marked, c.bytes.size()), refused);
    }
}
