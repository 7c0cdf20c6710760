#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <sys/resource.h>
#include <vector>

// Small pictures and picture files made in code, for the tests and the fuzzing seeds.
namespace io::fixtures {

// A picture in the working format whose pixels differ from their neighbours in every channel.
QImage MakePattern(int width, int height);

// A picture of pseudo-random pixels, the same on every run, which no lossless encoder makes much smaller.
QImage MakeNoise(int width, int height);

// A 12 x 8 sprite in RGBA8888: a wholly transparent background whose pixels still hold colours of their own, which
// nothing may show, a rim partly transparent (alpha 128 and 64) and an opaque body of four colours, nine colours in all
// as they show over white.
QImage MakeSprite();

// A picture of flat 16 x 16 tiles, each of its own grey, which JPEG keeps nearly exactly: coloured tiles would blur
// at their edges, where the decoder interpolates the halved colour resolution.
QImage MakeTiles(int width, int height);

// A palette of 256 distinct colours for GIF fixtures.
QList<QRgb> MakePalette();

// The picture encoded by Qt's writer for the type ("bmp", "png", "jpeg"); quality as QImageWriter takes it.
QByteArray Encode(const QImage& picture, const char* type, int quality = -1);

// A JPEG of the stored pixels with an Exif orientation tag (1 to 8) saying how to turn them to show them upright.
// Qt's own writer turns the pixels instead of writing the tag.
QByteArray EncodeJpegWithOrientation(const QImage& stored, int orientation);

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices; // row by row
    int transparentIndex = -1;
};

// A GIF89a file with one global palette (at most 256 colours), its frames in order.
QByteArray EncodeGif(
    int width, int height, const QList<QRgb>& palette, int backgroundIndex, const std::vector<GifFrame>& frames);

// A BMP file header and 40-byte info header (with a grey palette for 8 bits and less) for an uncompressed bottom-up
// picture, without its pixels.
QByteArray BmpHeader(int width, int height, int bitsPerPixel);

// An uncompressed 8-bit RGB TIFF's header and first directory claiming the given size, in one strip that starts at
// stripOffset and is as long as the size says, without the strip's bytes.
QByteArray TiffHeader(int width, int height, std::uint32_t stripOffset);

// WebP and TIFF files of the kinds the program writes, whole: lossless WebP of an opaque picture and of the sprite,
// TIFF of both.
struct NamedFile {
    QString name;
    QByteArray bytes;
    QImage picture; // what it holds
};
std::vector<NamedFile> WebPAndTiffFiles();

// The bytes of a PNG file with its IHDR claiming the given size, CRC intact, and no image data.
QByteArray PngHeaderOnly(int width, int height);

// The PNG with a private ancillary chunk of that many bytes after its header, which decoders skip, CRC intact.
QByteArray WithPrivateChunk(QByteArray png, qsizetype length);

// The JPEG with the size in its frame header replaced, its scan data left as it was.
QByteArray WithJpegSize(QByteArray jpeg, int width, int height);

// A progressive JPEG of the picture, as Qt's writer makes one: ten scans for a colour picture.
QByteArray EncodeProgressiveJpeg(const QImage& picture);

// The progressive JPEG with that many more scans before its end, each an empty refinement of the DC coefficients of
// every component: valid, changing nothing, yet each costing the decoder a pass over every block of the picture.
QByteArray WithEmptyScans(QByteArray jpeg, int scans);

// A run-length BMP of 4 x 2 pixels ending in an end-of-picture code, and the picture it holds: the top row of grey 48,
// the bottom row two of grey 16 and two of grey 32.
QByteArray SmallRunLengthBmp();
QImage SmallRunLengthPicture();

// Writes the bytes and makes the file that long without writing more: the rest is a hole that reads as zeros and
// takes no room on the disk.
bool WriteSparseFile(const QString& path, const QByteArray& bytes, qint64 length);

// The offset of the first pixel in a BMP file.
int BmpPixelOffset(const QByteArray& bmp);

// True if every pixel of the working picture is opaque.
bool IsOpaque(const QImage& picture);

// True if the picture is in the working layout its pixels call for: RGBX8888 where every one is opaque, RGBA8888
// where some one is not.
bool InWorkingLayout(const QImage& picture);

// The largest difference in any channel between two pictures of the same size as they show: alpha, and the colour of
// every pixel not wholly transparent in b; -1 if the sizes differ.
int LargestShownDifference(const QImage& a, const QImage& b);

// What Qt's own readers make of the bytes, turned upright, with their alpha; null where they refuse them.
QImage ReadWithQtAsIs(const QByteArray& bytes);

// The largest difference in any channel between two pictures of the same size; -1 if the sizes differ.
int LargestChannelDifference(const QImage& a, const QImage& b);

// A file cut short or ended early in its pixel data, which Qt's readers still report as read, and the picture it
// should give: the pixels the file still holds, and white where it holds none (a run-length code cut short is
// completed with colour index 0). Rows
// from uncheckedFrom up to uncheckedTo may be partly there and are not compared; a null expected picture compares
// nothing.
struct TruncatedFile {
    QString name;
    QByteArray bytes;
    QImage expected;
    int uncheckedFrom = 0;
    int uncheckedTo = 0;
};

std::vector<TruncatedFile> TruncatedFiles();

// What Qt's own readers make of the bytes, turned upright and composed over white: the reference the program's own
// decoders must match. Null where Qt's readers refuse them.
QImage ReadWithQt(const QByteArray& bytes);

bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Lets no file of this process grow beyond a few bytes, as a full disk would, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsActive() const { return active_; }

private:
    rlimit saved_ {};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

} // namespace io::fixtures
