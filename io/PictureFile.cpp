#include "io/PictureFile.h"

#include "io/PictureDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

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
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return DecodePicture(file);
}

bool WriteBmp(const QImage& picture, QIODevice& device)
{
    // Qt writes 32-bit pictures as 24-bit uncompressed bottom-up BMP with the plain 40-byte header.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return false;
    QImageWriter writer(&device, "bmp");
    return writer.write(rgb);
}

bool WritePictureFile(const QImage& picture, const QString& path)
{
    if (picture.isNull() || path.isEmpty())
        return false;
    // The new file is renamed over the old one, which would put a plain file in place of a folder, a device node or a
    // pipe of that name.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return false;
    QSaveFile file(path);
    // A writable file in a folder where no new file can be made is written in place instead.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!WriteBmp(picture, file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace io
