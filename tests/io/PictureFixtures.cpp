/*
 * Builds the pictures and picture files that reading and writing are tested with, and the tools to
 * compare the results. The generators give the same pixels on each run, so an expected picture can
 * be made again beside its file. Some files come from Qt's writer or the program's own encoder,
 * others are put together byte by byte, so that a header can promise more than follows or the data
 * can stop at a known place. Builders that lean on an encoder give empty bytes when it fails,
 * which callers have to look for.
 */
#include "PictureFixtures.h"

#include "io/codecs/PictureEncoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace io::fixtures {

namespace {

// Low byte first, as BMP, GIF and little-endian TIFF want it: 0x0102 becomes 02 01. Bits above the
// sixteenth are dropped.
void AppendLe16(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void AppendLe32(QByteArray& out, std::uint32_t value)
{
    AppendLe16(out, static_cast<int>(value & 0xFFFF));
    AppendLe16(out, static_cast<int>(value >> 16));
}

// High byte first, the order of PNG: 13 becomes 00 00 00 0D.
void AppendBe32(QByteArray& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. It starts from all ones
// and is inverted at the end; a reader rejects or distrusts a chunk if either step is left out.
std::uint32_t Crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        // Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// GIF image data made only of literal codes, with a clear code often enough that the decoder's code width stays at
// 9 bits: no compression, but every decoder reads it.
QByteArray EncodeGifPixels(const std::vector<std::uint8_t>& indices)
{
    // With 8-bit pixels the values 0 to 255 stand for themselves, so the two control codes follow
    // directly and need a ninth bit.
    constexpr int ClearCode = 256;
    constexpr int EndCode = 257;
    QByteArray packed;
    std::uint32_t bits = 0;
    int bitCount = 0;
    // Codes are packed from the lowest bit up. At most 7 bits wait from before, so 16 of the 32
    // are the most in use. A first clear code, 256, gives the byte 00 and leaves a single 1 bit
    // waiting.
    auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            packed.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    put(ClearCode);
    int sinceClear = 0;
    for (const std::uint8_t index : indices) {
        // A decoder adds a table entry for each code after the first one since a clear. 200 codes
        // bring it from 258 to 457 entries, still below the 512 at which it would start reading 10
        // bits.
        if (sinceClear == 200) {
            put(ClearCode);
            sinceClear = 0;
        }
        put(index);
        ++sinceClear;
    }
    put(EndCode);
    // The end code seldom finishes on a byte edge; its remaining bits go out in a last byte filled
    // up with zeros.
    if (bitCount > 0)
        packed.append(static_cast<char>(bits & 0xFF));

    QByteArray out;
    out.append(char(8)); // minimum code size
    // GIF data travels in blocks of up to 255 bytes with their length in front, and a block of
    // length 0 ends it.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, packed.size() - at);
        out.append(static_cast<char>(length));
        out.append(packed.mid(at, length));
    }
    out.append(char(0));
    return out;
}

} // namespace

// Channels change by different steps along x and y, so swapped channels, swapped axes or a shifted
// row show up. Pixel 0, 0 is 0, 60, 130 and pixel 1, 0 is 37, 65, 153.
QImage MakePattern(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(
                x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 41 + 60) & 0xFF, (x * 23 + y * 7 + 130) & 0xFF));
    }
    return picture;
}

// The generator starts from a fixed state, so a given size always yields the same noise, which
// hardly compresses.
QImage MakeNoise(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBX8888);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Uses the upper 24 bits of the state, the better mixed ones, and sets the fourth byte
            // to 255 as the format expects.
            row[x] = (state >> 8) | 0xFF000000u;
        }
    }
    return picture;
}

// A small picture with opaque, half-transparent, faint and fully transparent pixels, drawn as
// letters that the switch turns into colours.
QImage MakeSprite()
{
    const char* const rows[] = {
        "....hhhh....",
        "..hhAAAAhh..",
        ".hAABBBBAAh.",
        "qhABCCCCBAhq",
        "qhABCWWCBAhq",
        ".hAABBBBAAh.",
        "..hhAAAAhh..",
        "....qqqq....",
    };
    QImage sprite(12, 8, QImage::Format_RGBA8888);
    for (int y = 0; y < sprite.height(); ++y) {
        std::uint8_t* out = sprite.scanLine(y);
        for (int x = 0; x < sprite.width(); ++x, out += 4) {
            // Pixels marked with a dot keep this value: alpha 0 over a colour that differs from
            // place to place, so a step that alters hidden colours can be noticed. The largest
            // values, 11 * 20 and 7 * 30, still fit a byte.
            std::uint8_t rgba[4] = { static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 30), 77, 0 };
            const auto set = [&rgba](int r, int g, int b, int a) {
                rgba[0] = static_cast<std::uint8_t>(r);
                rgba[1] = static_cast<std::uint8_t>(g);
                rgba[2] = static_cast<std::uint8_t>(b);
                rgba[3] = static_cast<std::uint8_t>(a);
            };
            switch (rows[y][x]) {
            case 'h':
                set(200, 40, 40, 128);
                break;
            case 'q':
                set(30, 60, 220, 64);
                break;
            case 'A':
                set(0, 0, 0, 255);
                break;
            case 'B':
                set(40, 160, 60, 255);
                break;
            case 'C':
                set(250, 220, 30, 255);
                break;
            case 'W':
                set(255, 255, 255, 255);
                break;
            default:
                break;
            }
            std::memcpy(out, rgba, 4);
        }
    }
    return sprite;
}

QImage MakeTiles(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Flat grey squares of 16 pixels cover whole 8 x 8 JPEG blocks, so lossy coding
            // changes them very little. The first is 30, its right neighbour 120 and the one below
            // it (7 * 90 + 30) % 251 = 158.
            const int level = ((x / 16 + 7 * (y / 16)) * 90 + 30) % 251;
            picture.setPixel(x, y, qRgb(level, level, level));
        }
    }
    return picture;
}

// Red equals the index, so no two entries are alike and a wrong index gives a wrong colour.
QList<QRgb> MakePalette()
{
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, (i * 7 + 40) & 0xFF, 255 - i));
    return palette;
}

QByteArray Encode(const QImage& picture, const char* type, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, type);
    writer.setQuality(quality);
    // Failure is reported as empty bytes, never as a half-written file.
    if (!writer.write(picture))
        return {};
    return bytes;
}

// The pixels are stored exactly as given; only the tag says how to turn them, so the picture to
// expect is the turned one.
QByteArray EncodeJpegWithOrientation(const QImage& stored, int orientation)
{
    QByteArray jpeg = Encode(stored, "jpeg", 100);
    if (jpeg.size() < 2)
        return {};
    // APP1 holding a little-endian TIFF header and one directory with the single orientation entry.
    QByteArray exif("\xFF\xE1\x00\x22"
                    "Exif\x00\x00"
                    "II\x2A\x00\x08\x00\x00\x00"
                    "\x01\x00"
                    "\x12\x01\x03\x00\x01\x00\x00\x00",
        28);
    // These 8 bytes complete the entry, padded to its 4-byte value field, and say that no
    // directory follows. With the 28 above that makes 36, and the segment's length of 0x22 = 34
    // leaves out the 2 bytes of its marker.
    AppendLe16(exif, orientation);
    AppendLe16(exif, 0);
    AppendLe32(exif, 0);
    // Position 2 is straight after the start marker, ahead of any segment the encoder wrote.
    jpeg.insert(2, exif);
    return jpeg;
}

// Pixel values are written as they stand, so a frame must bring width times height of them. A
// negative transparent index means that the frame has none.
QByteArray EncodeGif(
    int width, int height, const QList<QRgb>& palette, int backgroundIndex, const std::vector<GifFrame>& frames)
{
    QByteArray out("GIF89a");
    AppendLe16(out, width);
    AppendLe16(out, height);
    out.append(static_cast<char>(0xF7)); // a global table of 256 colours
    out.append(static_cast<char>(backgroundIndex));
    out.append(char(0));
    // The header promises 256 entries, so a shorter palette is filled up with black; otherwise the
    // frames would be read as colours.
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(colour)));
        out.append(static_cast<char>(qGreen(colour)));
        out.append(static_cast<char>(qBlue(colour)));
    }
    for (const GifFrame& frame : frames) {
        out.append("\x21\xF9\x04", 3);
        // Only the transparency bit is ever set; how to dispose of the frame stays unspecified.
        out.append(static_cast<char>(frame.transparentIndex >= 0 ? 0x01 : 0x00));
        // The delay counts hundredths of a second, so a frame lasts 0.1 s.
        AppendLe16(out, 10);
        out.append(static_cast<char>(std::max(frame.transparentIndex, 0)));
        out.append(char(0));
        out.append(char(0x2C));
        AppendLe16(out, frame.left);
        AppendLe16(out, frame.top);
        AppendLe16(out, frame.width);
        AppendLe16(out, frame.height);
        // No colour table of the frame's own and no interlacing: rows follow from top to bottom.
        out.append(char(0));
        out.append(EncodeGifPixels(frame.indices));
    }
    out.append(char(0x3B));
    return out;
}

// Only the headers and a grey palette; the caller appends the pixels, bottom row first. The size
// fields already count those pixels, so a file left without them looks cut short.
QByteArray BmpHeader(int width, int height, int bitsPerPixel)
{
    const int colours = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
    // At 8 bits the pixels start at 54 + 1024 = 1078; above 8 bits there is no palette and they
    // start at 54.
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    // Rows are filled up to a multiple of 4 bytes: 7 pixels of 24 bits take 21 bytes and are
    // stored in 24.
    const std::uint32_t rowBytes = ((static_cast<std::uint32_t>(width) * bitsPerPixel + 31) / 32) * 4;
    QByteArray out("BM");
    AppendLe32(out, offset + rowBytes * static_cast<std::uint32_t>(height));
    AppendLe32(out, 0);
    AppendLe32(out, offset);
    AppendLe32(out, 40);
    AppendLe32(out, static_cast<std::uint32_t>(width));
    AppendLe32(out, static_cast<std::uint32_t>(height));
    AppendLe16(out, 1);
    AppendLe16(out, bitsPerPixel);
    AppendLe32(out, 0); // uncompressed
    AppendLe32(out, rowBytes * static_cast<std::uint32_t>(height));
    AppendLe32(out, 3780);
    AppendLe32(out, 3780);
    AppendLe32(out, static_cast<std::uint32_t>(colours));
    AppendLe32(out, 0);
    for (int i = 0; i < colours; ++i) {
        // Spreads the levels from black to white: 0 and 255 for 1 bit, the index itself for 8
        // bits. The test for more than one colour keeps the division from being by 0.
        const int level = colours > 1 ? i * 255 / (colours - 1) : 0;
        AppendLe32(out, static_cast<std::uint32_t>(level * 0x010101));
    }
    return out;
}

// Signature and header chunk and nothing more: a reader can learn the size but finds no pixels.
QByteArray PngHeaderOnly(int width, int height)
{
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    QByteArray chunk("IHDR");
    AppendBe32(chunk, static_cast<std::uint32_t>(width));
    AppendBe32(chunk, static_cast<std::uint32_t>(height));
    chunk.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlacing
    AppendBe32(out, 13);
    out.append(chunk);
    // The checksum covers the chunk's type and data but not its length, which is why the chunk is
    // built apart.
    AppendBe32(out, Crc32(chunk));
    return out;
}

// A little-endian header and one directory, 8 + 2 + 9 * 12 + 4 = 122 bytes, without pixels. The
// caller chooses where the strip is said to start, inside the file or not.
QByteArray TiffHeader(int width, int height, std::uint32_t stripOffset)
{
    QByteArray out("II*\0", 4);
    const auto le16 = [&out](std::uint32_t v) {
        out.append(static_cast<char>(v & 0xFF));
        out.append(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto le32 = [&](std::uint32_t v) {
        le16(v & 0xFFFF);
        le16(v >> 16);
    };
    le32(8);
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    // Entries must stay sorted by tag, as TIFF requires. The byte count is multiplied in 64 bits
    // and capped, so a huge size cannot wrap round to a small count.
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } entries[] = {
        { 256, 4, w }, // width
        { 257, 4, h }, // height
        { 258, 3, 8 }, // bits per sample, the same for all three
        { 259, 3, 1 }, // no compression
        { 262, 3, 2 }, // RGB
        { 273, 4, stripOffset },
        { 277, 3, 3 }, // samples per pixel
        { 278, 4, h }, // rows per strip
        { 279, 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t { w } * h * 3, UINT32_MAX)) },
    };
    le16(static_cast<std::uint32_t>(std::size(entries)));
    for (const auto& e : entries) {
        le16(e.tag);
        le16(e.type);
        le32(1);
        // A 16-bit value sits in the first half of the 4-byte field and the rest is filled, so
        // that entries keep their 12 bytes.
        if (e.type == 3) {
            le16(e.value);
            le16(0);
        } else {
            le32(e.value);
        }
    }
    le32(0); // no next directory
    return out;
}

// Pairs each file with the picture it was made from: one opaque, one with transparency, in both
// types. A failed encoding leaves empty bytes under its name.
std::vector<NamedFile> WebPAndTiffFiles()
{
    const QImage pattern = MakePattern(19, 11);
    const QImage sprite = MakeSprite();
    return {
        { "pattern.webp", io::EncodePicture(pattern, io::FileType::WebP).value_or(QByteArray()), pattern },
        { "sprite.webp", io::EncodePicture(sprite, io::FileType::WebP).value_or(QByteArray()), sprite },
        { "pattern.tif", io::EncodePicture(pattern, io::FileType::Tiff).value_or(QByteArray()), pattern },
        { "sprite.tif", io::EncodePicture(sprite, io::FileType::Tiff).value_or(QByteArray()), sprite },
    };
}

QByteArray WithPrivateChunk(QByteArray png, qsizetype length)
{
    // After the signature and the 25 bytes of the header chunk. The type's lower-case first and second letters make
    // it ancillary and private.
    QByteArray chunk("huTr");
    chunk.append(QByteArray(length, '\x33'));
    QByteArray framed;
    // The length counts the data alone, without the 4 bytes of the type, while the checksum takes
    // in both.
    AppendBe32(framed, static_cast<std::uint32_t>(length));
    framed.append(chunk);
    AppendBe32(framed, Crc32(chunk));
    png.insert(8 + 25, framed);
    return png;
}

// Changes only the stated size and leaves the coded data alone, so header and content disagree.
// Gives empty bytes if no such frame header is reached.
QByteArray WithJpegSize(QByteArray jpeg, int width, int height)
{
    // Walks the markers to the baseline or progressive frame header: FF C0 or FF C2, length, precision, height, width.
    qsizetype at = 2;
    // The frame header is patched up to at + 8, so the bound keeps those writes inside the data.
    while (at + 9 < jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        const int length = (static_cast<std::uint8_t>(jpeg[at + 2]) << 8) | static_cast<std::uint8_t>(jpeg[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            // High byte first, and the height before the width: a width of 300 is stored as 01 2C.
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
        // A segment's length includes its own two bytes but not the marker, hence the extra 2.
        at += 2 + length;
    }
    return {};
}

QByteArray EncodeProgressiveJpeg(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
        return {};
    return bytes;
}

// Makes a file that costs a decoder many passes though it shows the same picture. Only progressive
// files qualify: for a baseline one no component is found and the result is empty.
QByteArray WithEmptyScans(QByteArray jpeg, int scans)
{
    // The component identifiers come from the frame header.
    QByteArray components;
    qsizetype at = 2;
    while (at + 9 < jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        const int length = (static_cast<std::uint8_t>(jpeg[at + 2]) << 8) | static_cast<std::uint8_t>(jpeg[at + 3]);
        if (marker == 0xC2) {
            // The component count follows the size, and the entries after it take 3 bytes with the
            // identifier first.
            const int count = static_cast<std::uint8_t>(jpeg[at + 9]);
            for (int i = 0; i < count && at + 10 + 3 * i < jpeg.size(); ++i)
                components.append(jpeg[at + 10 + 3 * i]);
            break;
        }
        at += 2 + length;
    }
    // The new scans go in before the end marker, so the file has to finish with it.
    if (components.isEmpty() || !jpeg.endsWith("\xFF\xD9"))
        return {};
    // Start of scan: all components, spectral range 0 to 0, successive approximation from bit 1 to bit 0, and no
    // entropy-coded data: the decoder reads zero bits, which refine nothing.
    QByteArray scan("\xFF\xDA", 2);
    // Two bytes for the length itself, one for the count, two per component and three for the
    // parameters: 12 for three components.
    const int length = 6 + 2 * static_cast<int>(components.size());
    scan.append(static_cast<char>(length >> 8));
    scan.append(static_cast<char>(length & 0xFF));
    scan.append(static_cast<char>(components.size()));
    for (const char id : components) {
        scan.append(id);
        scan.append(char(0));
    }
    scan.append("\x00\x00\x10", 3);
    QByteArray extra;
    for (int i = 0; i < scans; ++i)
        extra.append(scan);
    jpeg.insert(jpeg.size() - 2, extra);
    return jpeg;
}

// Gives cut files with what a reader should still make of them. Rows from uncheckedFrom up to but
// not including uncheckedTo are left out of the comparison, and a null expected picture means that
// there are no pixels to compare.
std::vector<TruncatedFile> TruncatedFiles()
{
    std::vector<TruncatedFile> files;
    const QRgb white = qRgb(255, 255, 255);
    // Bottom-up BMP stores the last row first, so a cut takes the top rows away.
    auto cutBmp = [&](const QString& name, const QImage& picture, int rowBytes) {
        const QByteArray bmp = Encode(picture, "bmp");
        const int keptRows = 4;
        // Keeps four full rows and half of the next. With 10 rows, 6 to 9 survive, row 5 is only
        // partly there and goes unchecked, and 0 to 4 are expected white.
        TruncatedFile file { name, bmp.left(BmpPixelOffset(bmp) + keptRows * rowBytes + rowBytes / 2),
            picture.convertToFormat(QImage::Format_RGBX8888) };
        const int partRow = picture.height() - keptRows - 1;
        for (int y = 0; y < partRow; ++y) {
            for (int x = 0; x < picture.width(); ++x)
                file.expected.setPixel(x, y, white);
        }
        file.uncheckedFrom = partRow;
        file.uncheckedTo = partRow + 1;
        files.push_back(file);
    };
    // The last argument must be the stored row length: 24 for 7 pixels of 3 bytes, 8 for 7 of one
    // byte, 4 for 13 bits.
    cutBmp("cut-24bit.bmp", MakePattern(7, 10).convertToFormat(QImage::Format_RGB32), 24);

    QImage indexed(7, 10, QImage::Format_Indexed8);
    indexed.setColorTable(MakePalette());
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + 3 * y) % 256));
    }
    cutBmp("cut-8bit.bmp", indexed, 8);

    QImage mono(13, 10, QImage::Format_Mono);
    mono.setColorTable({ qRgb(200, 0, 0), qRgb(0, 0, 200) });
    for (int y = 0; y < mono.height(); ++y) {
        for (int x = 0; x < mono.width(); ++x)
            mono.setPixel(x, y, static_cast<uint>((x + y) % 2));
    }
    cutBmp("cut-1bit.bmp", mono, 4);

    {
        // 4 x 3, run-length coded, with a palette of blue and red.
        const QRgb blue = qRgb(0, 0, 160);
        const QRgb red = qRgb(200, 0, 0);
        // Starting from a 1-bit header gives a table of just two entries; changing the depth
        // afterwards does not move the pixels' offset.
        QByteArray header = BmpHeader(4, 3, 1);
        header[30] = 1; // BI_RLE8
        header[28] = 8;
        header[46] = 2; // two palette entries, as the 1-bit header had
        // Entries are stored blue, green, red, unused: index 0 becomes blue 160 and index 1 red
        // 200.
        header.replace(54, 8, QByteArray("\xA0\x00\x00\x00\x00\x00\xC8\x00", 8));
        QImage expected(4, 3, QImage::Format_RGBX8888);
        expected.fill(white);
        // The three files begin with 02 01, a run of two reds at the left of the bottom row, which
        // is the picture's last.
        expected.setPixel(0, 2, red);
        expected.setPixel(1, 2, red);

        // The bottom row has a gap made by a move; the middle row ends the picture early.
        QImage gaps = expected.copy();
        gaps.setPixel(3, 2, red);
        gaps.setPixel(0, 1, blue);
        // After the two reds, 00 02 01 00 moves one pixel right, 01 01 sets the fourth red, 00 00
        // ends the line, 01 00 puts one blue in the row above and 00 01 ends the picture. Pixel 2,
        // 2 is never set and stays white.
        files.push_back({ "rle-gaps.bmp",
            header + QByteArray("\x02\x01\x00\x02\x01\x00\x01\x01\x00\x00\x01\x00\x00\x01", 14), gaps });
        // The file ends between a run's length and its colour, which is then taken as the first in the palette.
        QImage run = expected.copy();
        // The run is 3 long but only two pixels of the row remain, so just these two turn blue.
        run.setPixel(2, 2, blue);
        run.setPixel(3, 2, blue);
        files.push_back({ "rle-cut-in-a-run.bmp", header + QByteArray("\x02\x01\x03", 3), run });
        // The file ends in the middle of a move.
        files.push_back({ "rle-cut-in-a-move.bmp", header + QByteArray("\x02\x01\x00\x02\x01", 5), expected });
    }

    {
        const QList<QRgb> palette = MakePalette();
        GifFrame frame { 0, 0, 8, 10, {} };
        for (int i = 0; i < 80; ++i)
            frame.indices.push_back(static_cast<std::uint8_t>(i % 200));
        const QByteArray gif = EncodeGif(8, 10, palette, 250, { frame });
        // The picture data starts after the header, the palette, the frame's control block and its descriptor.
        const int dataStart = 13 + 768 + 8 + 10 + 1;
        // The 45 bytes are a length byte and 44 of packed codes: 352 bits, or 39 codes of 9 bits.
        // One is the clear code, so 38 pixels remain, which fill rows 0 to 3 and six pixels of row
        // 4. Rows 4 to 6 are not compared, and white is expected from row 7 on.
        TruncatedFile file { "cut.gif", gif.left(dataStart + 45), QImage(8, 10, QImage::Format_RGBX8888) };
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 8; ++x)
                file.expected.setPixel(x, y, y < 4 ? palette[(x + 8 * y) % 200] : white);
        }
        file.uncheckedFrom = 4;
        file.uncheckedTo = 7;
        files.push_back(file);
    }

    // Cut halfway through the scan; what libjpeg makes of the rest is its own.
    const QByteArray jpeg = Encode(MakePattern(48, 48), "jpeg", 90);
    // The first scan marker opens the coded data; the cut lies midway between it and the file's
    // end, so the headers stay whole.
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    files.push_back({ "cut.jpg", jpeg.left(scan + (jpeg.size() - scan) / 2), QImage() });

    // How many rows a cut leaves depends on how the encoder packed them; a test of its own compares those.
    const QImage tall = MakeNoise(40, 300);
    const QByteArray webp = io::EncodePicture(tall, io::FileType::WebP).value_or(QByteArray());
    files.push_back({ "cut.webp", webp.left(webp.size() / 2), QImage() });
    return files;
}

QByteArray SmallRunLengthBmp()
{
    QByteArray header = BmpHeader(4, 2, 8);
    // The grey palette stays as it is, so index 16 shows as grey 16, which is what
    // SmallRunLengthPicture draws.
    header[30] = 1; // BI_RLE8
    // Bottom row: two of index 16, two of index 32, end of line; top row: four of index 48, end of picture.
    return header + QByteArray("\x02\x10\x02\x20\x00\x00\x04\x30\x00\x01", 10);
}

QImage SmallRunLengthPicture()
{
    QImage picture(4, 2, QImage::Format_RGBX8888);
    for (int x = 0; x < 4; ++x) {
        picture.setPixel(x, 0, qRgb(48, 48, 48));
        picture.setPixel(x, 1, x < 2 ? qRgb(16, 16, 16) : qRgb(32, 32, 32));
    }
    return picture;
}

// Writes the bytes at the front and then sets the length, so a file can look huge without its
// content being written. A length below the size of the bytes would cut them.
bool WriteSparseFile(const QString& path, const QByteArray& bytes, qint64 length)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.resize(length);
}

// Reads the little-endian offset in bytes 10 to 13: 36 04 00 00 is 1078. Gives -1 if the 14-byte
// file header is not complete.
int BmpPixelOffset(const QByteArray& bmp)
{
    if (bmp.size() < 14)
        return -1;
    const auto* d = reinterpret_cast<const std::uint8_t*>(bmp.constData());
    return d[10] | (d[11] << 8) | (d[12] << 16) | (d[13] << 24);
}

// Looks at the top byte of 32-bit pixels, so the picture must be in a format that keeps its alpha
// there. A picture without pixels counts as opaque.
bool IsOpaque(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if ((row[x] & 0xFF000000u) != 0xFF000000u)
                return false;
        }
    }
    return true;
}

// An opaque picture must be in the format without alpha: one in RGBA8888 whose pixels all have
// alpha 255 does not pass.
bool InWorkingLayout(const QImage& picture)
{
    return picture.format() == (IsOpaque(picture) ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
}

// Alpha counts here. Different sizes give -1, which a test for 0 or for a small positive limit has
// to allow for.
int LargestShownDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const std::uint8_t* p = x.constScanLine(row);
        const std::uint8_t* q = y.constScanLine(row);
        // Where b is fully transparent only alpha is compared, since the colour beneath cannot be
        // seen. The rule looks at b alone, so b should be the expected picture.
        for (int i = 0; i < x.width(); ++i, p += 4, q += 4)
            for (int c = q[3] == 0 ? 3 : 0; c < 4; ++c)
                largest = std::max(largest, std::abs(p[c] - q[c]));
    }
    return largest;
}

// Keeps Qt's own format and transparency, with the stored orientation applied; a failed read gives
// a null picture.
QImage ReadWithQtAsIs(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

int LargestChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage ca = a.convertToFormat(QImage::Format_RGBX8888);
    const QImage cb = b.convertToFormat(QImage::Format_RGBX8888);
    int largest = 0;
    for (int y = 0; y < ca.height(); ++y) {
        const uchar* ra = ca.constScanLine(y);
        const uchar* rb = cb.constScanLine(y);
        for (int i = 0; i < ca.width() * 4; ++i) {
            // The fourth byte is filler in this format and says nothing about the colour.
            if (i % 4 != 3)
                largest = std::max(largest, std::abs(ra[i] - rb[i]));
        }
    }
    return largest;
}

// Shows what Qt reads as it would look on white paper, so transparent areas come out white. A
// failed read gives a null picture.
QImage ReadWithQt(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage read = reader.read();
    if (read.isNull())
        return {};
    QImage white(read.size(), QImage::Format_RGBX8888);
    white.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so drawing is finished before the
    // picture is returned.
    QPainter(&white).drawImage(0, 0, read);
    return white;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give empty bytes.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Limits how large a file this process may write for as long as the object lives, which makes a
// write fail partway. The limit holds for the whole process, so nested objects must end in reverse
// order.
FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignoring the signal comes first: by default it would end the process at the first write
    // beyond the limit, whereas now the write merely returns an error.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    limit.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Put back after the limit, so that the former signal handling never meets the lowered limit.
    std::signal(SIGXFSZ, previousHandler_);
}

} // namespace io::fixtures
