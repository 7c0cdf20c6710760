#include "io/PictureFile.h"

#include "io/PictureDecoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

namespace {

// The whole of an open file, or nothing if it is longer than any picture file the program reads or if any read fails.
// Reading it all first, before any decoder sees it, means a read that fails part way through (a bad sector, a share
// that drops) is never taken for the end of a file cut short, which the decoders would show as far as it goes.
std::optional<QByteArray> ReadWholeFile(int fd, qint64 length)
{
    const qint64 longest = LongestPictureFile();
    if (length < 0 || length > longest)
        return std::nullopt;
    // One byte more than the length, so that a file that has grown since is seen.
    QByteArray bytes;
    bytes.resize(length + 1);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > longest)
                return std::nullopt;
            bytes.resize(std::min(longest + 1, got * 2));
        }
        const ssize_t read = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

std::optional<QImage> ReadOpenFile(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const std::optional<QByteArray> bytes = ReadWholeFile(fd, info.st_size);
    if (!bytes)
        return std::nullopt;
    return DecodePicture(*bytes);
}

} // namespace

std::optional<QImage> ReadPictureFile(const QString& path)
{
    // Opening a named pipe waits for a writer and opening a device can act on it, so only a regular file is opened,
    // and without waiting in case the name was swapped for something else since it was looked at.
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<QImage> picture;
    try {
        picture = ReadOpenFile(fd);
    } catch (const std::bad_alloc&) {
        // A file within the limit may still not fit in the memory left; it is then refused like any other.
        picture = std::nullopt;
    }
    ::close(fd);
    return picture;
}

QByteArray EncodeBmp(const QImage& picture)
{
    // Qt writes 32-bit pictures as 24-bit uncompressed bottom-up BMP with the plain 40-byte header.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (rgb.isNull() || !buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "bmp").write(rgb))
        return {};
    return bytes;
}

namespace {

// The bytes become the file of exactly that name, replacing one already there only once they are complete on disk.
bool ReplaceFile(const QByteArray& contents, const QString& path)
{
    if (contents.isEmpty() || path.isEmpty())
        return false;
    // The new file is renamed over the old one, which would put a plain file in place of a folder, a device node or a
    // pipe of that name.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return false;
    QSaveFile file(path);
    // A writable file in a folder where no new file can be made is written in place instead.
    file.setDirectWriteFallback(true);
    // When the disk fills up part way, a write stops short without an error; through Qt's write buffer the loss
    // surfaces only in a flush whose failure commit() does not look at, and Qt's image writers ignore short counts, so
    // a file cut short would replace the old one. Hence the whole file is made first, written unbuffered and its
    // length checked, and flushed to the disk, where a lost mount or a late disk error shows.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(contents) != contents.size() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QByteArray EncodePng(const QImage& picture)
{
    QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // The pixels are written as they are, with no colour profile a viewer would convert them by: the BMP has none
    // either, and the same picture must look the same in both.
    rgb.setColorSpace(QColorSpace());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (rgb.isNull() || !buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(rgb))
        return {};
    return bytes;
}

bool WritePictureFile(const QImage& picture, const QString& path)
{
    return !path.isEmpty() && ReplaceFile(EncodeBmp(picture), path);
}

bool WritePngFile(const QImage& picture, const QString& path)
{
    return !path.isEmpty() && ReplaceFile(EncodePng(picture), path);
}

bool IsPngName(const QString& path)
{
    return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

bool SavePictureFile(const QImage& picture, const QString& path)
{
    return IsPngName(path) ? WritePngFile(picture, path) : WritePictureFile(picture, path);
}

} // namespace io
