#pragma once

#include <QImage>
#include <QtGlobal>
#include <functional>

namespace io {

// Takes the next bytes of a file being made; false if they could not all be taken.
using ByteSink = std::function<bool(const char* bytes, qint64 length)>;

// The length of the 24-bit uncompressed bottom-up BMP file of a picture of that size.
qint64 BmpFileLength(QSize size);

// Makes that BMP file a block of rows at a time, so that no second copy of the picture is ever held, and hands each
// block to the sink. False as soon as the sink fails, or for a null picture.
bool WriteBmp(const QImage& picture, const ByteSink& sink);

} // namespace io
