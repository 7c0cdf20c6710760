#pragma once

#include "io/codecs/Failure.h"

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <optional>

namespace io {

// Sets what every later read may allocate for one picture: enough for photos of about 130 megapixels. Called once at
// start-up, before the first picture is read.
void ConfigureImageReading();

// Reads a BMP, GIF (its first frame), JPEG, PNG, WebP (an animation's first frame) or TIFF (its first page) picture,
// whichever the bytes hold, into the working format: RGBA8888 with straight alpha where any pixel is not wholly
// opaque, RGBX8888 otherwise, with any JPEG orientation applied. A failure, with its reason, for bytes that do not hold
// such a picture (not a picture, damaged), for one beyond the reading limit (too large, with its size) or too large for
// the memory left, for a BMP without any pixel data, for a JPEG whose scans would cost far more decoding than any real
// picture's and for one whose decoder would hold more than the reading limit, its own buffers counted with the
// picture (damaged). Where the picture holds only part of the file (a first frame, a file damaged or cut short),
// *incomplete says what is missing in a sentence; otherwise it is made empty.
Result<QImage> DecodePicture(QByteArrayView bytes, QString* incomplete = nullptr);

// Why bytes that the decoders refused hold no picture: not a picture, too large or damaged.
Failure WhyNotDecoded(QByteArrayView bytes);

// The length of the longest file, or clipboard offer, that the program reads: as long as the largest picture the
// reading limit allows, and a sixteenth more for headers, palettes and framing. Nothing longer can hold a picture it
// would read, so nothing longer is read at all.
qint64 LongestPictureFile();

} // namespace io
