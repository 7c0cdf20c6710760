#pragma once

#include "io/codecs/BmpEncoding.h"
#include "io/codecs/Failure.h"
#include "io/codecs/PictureEncoding.h"
#include "io/files/ReplaceFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace io {

// The picture in a file, decided by its content whatever its name, in the working format. A failure with its reason
// for a file that cannot be read as a picture (see DecodePicture), for one longer than any picture file (see
// LongestPictureFile, too large) and for one that fails to read part way (the system's reason); anything but a
// regular file is refused without being opened (not found, a folder, not a regular file, permission denied). Where
// the picture holds only part of the file, *incomplete says what is missing (see DecodePicture).
Result<QImage> ReadPictureFile(const QString& path, QString* incomplete = nullptr);

// Makes a write beyond the process's file-size limit fail like one to a full disk, to be reported, instead of ending
// the program by a signal. Called once at start-up.
void ConfigureFileWriting();

// Writes the picture as a 24-bit uncompressed bottom-up BMP under exactly the given name. A file already there is
// replaced only once the new one is complete (on disk, when durable); in a folder that takes no new file it is written
// in place once the disk has room reserved for all of it. Either way a failure leaves it as it was, byte for byte. A
// folder, device or pipe of that name is never replaced (a folder, not a regular file). On any other failure the
// system's reason, such as a full disk.
// Each row may pass through a filter on its way to the file (see WriteBmp).
Result<void> WritePictureFile(
    const QImage& picture, const QString& path, Durability durability, const RowFilter& filter = {});
Result<void> WritePictureFile(const QImage& picture, const QString& path); // durable

// For an uncompressed BMP file whole and within the reading limit, read and written as BMP with the filter on every
// row: byte for byte what ReadPictureFile and then WritePictureFile with the filter give, but made straight from the
// file's rows a block at a time, without the picture ever being held. Nothing for every other file, which is to be
// read the usual way.
std::optional<Result<void>> FilterBmpFile(
    const QString& input, const QString& output, const RowFilter& filter, Durability durability);

// Writes the picture as a lossless 24-bit PNG under exactly the given name, replacing and refusing as
// WritePictureFile does, with the same reasons.
Result<void> WritePngFile(const QImage& picture, const QString& path, Durability durability);
Result<void> WritePngFile(const QImage& picture, const QString& path); // durable

// Writes the picture as a file of that type under exactly the given name, replacing and refusing as WritePictureFile
// does.
Result<void> WritePicture(const QImage& picture, const QString& path, FileType type, Durability durability,
    const EncodeSettings& settings = {});

// Writes the picture, durably, as the type its name asks for (FileTypeOfName), as the save command does.
Result<void> SavePictureFile(const QImage& picture, const QString& path);

} // namespace io
