#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace io {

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
