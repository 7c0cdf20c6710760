/*
 * Builds the reasons a picture could not be read or written and turns them into one line for the
 * user. The factories choose a reason from an errno, a picture's size or a file's length and put
 * any figures or system words into the detail; Text later joins the two.
 */
#include "io/codecs/Failure.h"

#include "io/codecs/PictureDecoding.h"

#include <QImageReader>
#include <cerrno>
#include <cstring>

namespace io {

namespace {

// The size of a file as people read it: 30 GB, 544 MB, 12 KB.
QString Bytes(qint64 bytes)
{
    static const char* const units[] = { "bytes", "KB", "MB", "GB", "TB" };
    int unit = 0;
    double value = static_cast<double>(bytes);
    // Stopping at unit 4 keeps the index inside the table, so anything larger stays in TB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // One decimal appears only below 10 and never for bytes: 1536 gives 1.5 KB, 12288 gives 12 KB.
    return QString::number(value, 'f', unit == 0 || value >= 10 ? 0 : 1) + u' ' + QLatin1StringView(units[unit]);
}

} // namespace

QString Failure::Text() const
{
    switch (reason) {
    case Reason::NotFound:
        return QStringLiteral("not found");
    case Reason::Folder:
        return QStringLiteral("a folder, not a file");
    case Reason::NotAFile:
        return QStringLiteral("not a regular file");
    case Reason::PermissionDenied:
        return QStringLiteral("permission denied");
    case Reason::NotAPicture:
        return QStringLiteral("not a picture");
    case Reason::Damaged:
        return QStringLiteral("damaged");
    case Reason::TooLarge:
        return QStringLiteral("too large: ") + detail;
    case Reason::OutOfMemory:
        return QStringLiteral("not enough memory");
    // For these two the detail is the whole message, so one left empty gives an empty line.
    case Reason::System:
    case Reason::CannotHold:
        break;
    }
    return detail;
}

Failure Failure::FromErrno(int error)
{
    switch (error) {
    case ENOENT:
    // ENOTDIR means that something used as a folder on the path is not one, so nothing can exist
    // under that name.
    case ENOTDIR:
        return { Reason::NotFound, {} };
    case EISDIR:
        return { Reason::Folder, {} };
    case EACCES:
    case EPERM:
        return { Reason::PermissionDenied, {} };
    case ENOMEM:
        return { Reason::OutOfMemory, {} };
    default:
        return SystemError(error);
    }
}

Failure Failure::SystemError(int error)
{
    return { Reason::System, QString::fromLocal8Bit(std::strerror(error)) };
}

// Qt's limit is in megabytes, so 256 gives 268435456 bytes, 67108864 pixels and, rounded down, 67
// megapixels. Widening to 64 bits first keeps a limit of 2048 or more from overflowing an int.
Failure Failure::PictureTooLarge(QSize size)
{
    // The limit is on the memory the picture takes at four bytes a pixel; in pixels it reads better.
    const qint64 megapixels = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024 / 4 / 1000000;
    return { Reason::TooLarge,
        QStringLiteral("%1 x %2 pixels, more than the %3 megapixels a picture may have")
            .arg(size.width())
            .arg(size.height())
            .arg(megapixels) };
}

Failure Failure::FileTooLarge(qint64 length)
{
    return { Reason::TooLarge,
        QStringLiteral("a file of %1, longer than the %2 a picture file may have")
            .arg(Bytes(length), Bytes(LongestPictureFile())) };
}

} // namespace io
