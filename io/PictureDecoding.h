#pragma once

#include <QByteArrayView>
#include <QImage>
#include <optional>

class QIODevice;

namespace io {

// Sets what every later read may allocate for one picture: enough for photos of about 130 megapixels. Called once at
// start-up, before the first picture is read.
void ConfigureImageReading();

// Reads a BMP, GIF (its first frame), JPEG or PNG picture, whichever the bytes hold, into the working format: opaque
// RGBX8888 with any transparency composed over white and any JPEG orientation applied. Nothing for bytes that do not
// hold such a picture or one too large to hold in memory.
std::optional<QImage> DecodePicture(QByteArrayView bytes);

// The same from a random-access device, read from its current position.
std::optional<QImage> DecodePicture(QIODevice& device);

} // namespace io
