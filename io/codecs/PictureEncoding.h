#pragma once

#include "io/codecs/BmpEncoding.h"
#include "io/codecs/Failure.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace io {

// The kinds of file the program writes.
enum class FileType { Bmp, Png, Jpeg, WebP, Tiff, Gif };

// The type a name asks for by its extension, whatever its case: .png PNG, .jpg and .jpeg JPEG, .webp WebP, .tif and
// .tiff TIFF, .gif GIF, and BMP for every other name, one without an extension included.
FileType FileTypeOfName(const QString& path);

// True for a name ending in ".png", whatever its case.
bool IsPngName(const QString& path);

constexpr int DefaultJpegQuality = 92;

// How a picture is encoded beyond its type.
struct EncodeSettings {
    RowFilter filter; // applied to each row on its way into the file, the picture left as it is
    int jpegQuality = DefaultJpegQuality; // 1 to 100
};

// The picture as a file of that type, in memory: BMP 24-bit over white; PNG 8-bit RGB, or RGBA where any pixel is
// not opaque; JPEG without chroma subsampling, over white; lossless WebP and LZW-compressed TIFF, with alpha where any
// pixel is not opaque; GIF with the picture's own colours, refused for more than 256 (Reason::CannotHold).
Result<QByteArray> EncodePicture(const QImage& picture, FileType type, const EncodeSettings& settings = {});

// The 24-bit uncompressed bottom-up BMP file of the picture, in memory, each row through the filter if one is given
// (see WriteBmp); empty if it cannot be made.
QByteArray EncodeBmp(const QImage& picture, const RowFilter& filter = {});

// The lossless PNG file of the picture, in memory (see EncodePngQuickly); empty if it cannot be made.
QByteArray EncodePng(const QImage& picture);

// The encoders of the types other than BMP and PNG. Each takes a picture in either working layout and gives the whole
// file in memory, or nothing if it cannot be made.

// Baseline JPEG through TurboJPEG, without chroma subsampling; transparency composed over white, as JPEG has none.
QByteArray EncodeJpeg(const QImage& picture, int quality);

// Lossless WebP through libwebp, keeping alpha where any pixel is not opaque and the colour of transparent pixels.
QByteArray EncodeWebP(const QImage& picture);

// TIFF through libtiff, 8 bits per channel, LZW-compressed: RGB, or RGB with straight alpha where any pixel is not
// opaque.
QByteArray EncodeTiff(const QImage& picture);

// GIF through giflib with the picture's own colours as its palette, the wholly transparent pixels as its transparent
// colour and partly transparent ones over white. Nothing, with why in *why, for a picture of more than 256 colours.
QByteArray EncodeGif(const QImage& picture, QString* why);

} // namespace io
