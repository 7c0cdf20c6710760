#pragma once

#include <QImage>
#include <QSize>

namespace io {

// A picture in the working format whose pixels are not yet set: the decoder writes every one of them. Its memory is
// asked for in huge pages where the system has them, so that the first touch of each page, which for a fresh picture
// of many megabytes costs more than the decoding, is cheap. Null if the size is empty, beyond the reading limit or
// cannot be had.
QImage AllocatePicture(QSize size);

// Whether a picture in the working format of that size is within the reading limit.
bool FitsPictureLimit(QSize size);

} // namespace io
