#pragma once

#include "io/codecs/BmpRows.h"

#include <QImage>
#include <QtGlobal>
#include <cstdint>

namespace io {

// The length of the 24-bit uncompressed bottom-up BMP file of a picture of that size.
qint64 BmpFileLength(QSize size);

// The headers of that file, as WriteBmp makes them for a picture of that size and resolution; false where the file
// would be too long for them.
bool MakeBmpHeader(QSize size, int dotsPerMeterX, int dotsPerMeterY, std::uint8_t* header);

// Makes that BMP file a block of rows at a time, so that no second copy of the picture is ever held, and hands each
// block to the sink; each row passes through the filter first, if one is given. False as soon as the sink fails, or
// for a null picture.
bool WriteBmp(const QImage& picture, const ByteSink& sink, const RowFilter& filter = {});

} // namespace io
