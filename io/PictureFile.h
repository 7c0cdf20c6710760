#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace io {

// The picture in a file, decided by its content whatever its name, in the working format. Nothing for a file that
// cannot be read as a picture; anything but a regular file is refused without being opened.
std::optional<QImage> ReadPictureFile(const QString& path);

// Writes the picture as a 24-bit uncompressed bottom-up BMP under exactly the given name. A file already there is
// replaced only once the new one is complete on disk, so a failure leaves it as it was; a folder, device or pipe of
// that name is never replaced. False on any failure.
bool WritePictureFile(const QImage& picture, const QString& path);

// The BMP file WritePictureFile writes, in memory; empty if it cannot be made.
QByteArray EncodeBmp(const QImage& picture);

} // namespace io
