#pragma once

#include <QImage>
#include <QtGlobal>
#include <cstdint>
#include <functional>

namespace io {

// Takes the next bytes of a file being made; false if they could not all be taken.
using ByteSink = std::function<bool(const char* bytes, qint64 length)>;

// The length of the 24-bit uncompressed bottom-up BMP file of a picture of that size.
qint64 BmpFileLength(QSize size);

// The headers of that file, as WriteBmp makes them for a picture of that size and resolution; false where the file
// would be too long for them.
constexpr int BmpHeaderBytes = 14 + 40;
bool MakeBmpHeader(QSize size, int dotsPerMeterX, int dotsPerMeterY, std::uint8_t* header);

// A change made to each row's pixels (words of the working layout, RGBX8888 or RGBA8888) as the row is written, on a
// copy: the picture is left as it is. It may be called on a thread of the writer's own.
using RowFilter = std::function<void(std::uint32_t* pixels, int count)>;

// Makes that BMP file a block of rows at a time, so that no second copy of the picture is ever held, and hands each
// block to the sink; each row passes through the filter first, if one is given. False as soon as the sink fails, or
// for a null picture.
bool WriteBmp(const QImage& picture, const ByteSink& sink, const RowFilter& filter = {});

} // namespace io
