#include "io/PictureFile.h"

#include "io/BmpEncoding.h"
#include "io/LibraryDecoding.h"
#include "io/PictureBuffer.h"
#include "io/PictureDecoding.h"
#include "io/PngEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace io {

namespace {

constexpr qint64 LargeFile = 8 * 1024 * 1024;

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
    if (length >= LargeFile)
        PrepareLargeBuffer(bytes.data(), static_cast<std::size_t>(bytes.size()));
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

// Reads up to `length` bytes from `offset` on, through short reads, fewer only where the file ends; nothing if a read
// fails.
std::optional<qint64> ReadAt(int fd, char* into, qint64 length, qint64 offset)
{
    qint64 got = 0;
    while (got < length) {
        const ssize_t read = ::pread(fd, into + got, static_cast<std::size_t>(length - got), offset + got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

// An uncompressed BMP is read a block of rows at a time straight into its picture rather than whole first: memory as
// large as the file, which the system would clear page by page before the read could fill it, is never asked for.
// Every read is checked all the same, the rest of the file after the pixels too, and any that fails refuses the
// file. Nothing where the file is of another kind, which is read whole.
std::optional<std::optional<QImage>> ReadBmpInBlocks(int fd)
{
    std::vector<char> start(64 * 1024);
    const std::optional<qint64> got = ReadAt(fd, start.data(), static_cast<qint64>(start.size()), 0);
    if (!got)
        return std::optional<QImage>();
    const QByteArrayView header(start.data(), *got);
    const std::optional<qint64> end = BmpPixelDataEnd(header);
    if (!end)
        return std::nullopt;
    Decoded decoded = DecodeBmpFile(
        header, [fd](char* into, qint64 length, qint64 offset) { return ReadAt(fd, into, length, offset); });
    if (decoded.outcome != Decoded::Outcome::Picture)
        return std::optional<QImage>();
    const qint64 longest = LongestPictureFile();
    for (qint64 at = *end;;) {
        const std::optional<qint64> tail = ReadAt(fd, start.data(), static_cast<qint64>(start.size()), at);
        if (!tail || (at += *tail) > longest)
            return std::optional<QImage>();
        if (*tail == 0)
            break;
    }
    return std::optional<QImage>(std::move(decoded.picture));
}

std::optional<QImage> ReadOpenFile(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > LongestPictureFile())
        return std::nullopt;
    if (info.st_size >= LargeFile)
        if (std::optional<std::optional<QImage>> bmp = ReadBmpInBlocks(fd))
            return *bmp;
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

QByteArray EncodeBmp(const QImage& picture, const RowFilter& filter)
{
    try {
        QByteArray bytes;
        if (picture.isNull())
            return bytes;
        bytes.reserve(BmpFileLength(picture.size()));
        const bool made = WriteBmp(
            picture,
            [&bytes](const char* block, qint64 length) {
                bytes.append(block, length);
                return true;
            },
            filter);
        return made ? bytes : QByteArray();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

namespace {

// What a file is to hold: its length, known before a byte is written, and what hands its bytes to a sink in order.
struct Contents {
    qint64 length = 0;
    std::function<bool(const ByteSink&)> write;
};

Contents InMemory(const QByteArray& bytes)
{
    return { bytes.size(), [&bytes](const ByteSink& sink) { return sink(bytes.constData(), bytes.size()); } };
}

constexpr qint64 WritebackBytes = 4 * 1024 * 1024;

// Writes all the bytes from the start on, through short writes; false on the first error, such as a full disk or a
// file-size limit, or if they are not the length they were to be. For a durable write the disk is set writing each few
// megabytes as soon as they are written, so that little is left for the sync at the end.
bool WriteAll(int fd, const Contents& contents, Durability durability)
{
    qint64 done = 0;
    qint64 queued = 0;
    const bool whole = contents.write([fd, durability, &done, &queued](const char* bytes, qint64 length) {
        for (qint64 at = 0; at < length;) {
            const ssize_t written = ::pwrite(fd, bytes + at, static_cast<std::size_t>(length - at), done + at);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            at += written;
        }
        done += length;
        if (durability == Durability::Durable && done - queued >= WritebackBytes) {
            ::sync_file_range(fd, queued, done - queued, SYNC_FILE_RANGE_WRITE);
            queued = done;
        }
        return true;
    });
    return whole && done == contents.length;
}

// A name beside the file to replace that always fits in a folder entry, however long the file's own name is.
QByteArray TemporaryName()
{
    return ".huetrim-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// Writes over the file where it is, for a folder that takes no new file. The full length is reserved on the disk
// first, so that a full disk or a file-size limit refuses the write before a byte of the old file is touched.
bool WriteInPlace(int folder, const QByteArray& name, const Contents& contents, Durability durability)
{
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info { };
    bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (written && ::posix_fallocate(fd, 0, contents.length) != 0) {
        // Where the file system cannot reserve, the C library writes zeros past the old end instead, which must not
        // stay.
        [[maybe_unused]] const int restored = ::ftruncate(fd, info.st_size);
        written = false;
    }
    written = written && WriteAll(fd, contents, durability) && ::ftruncate(fd, contents.length) == 0
        && (durability == Durability::Deferred || ::fsync(fd) == 0);
    return ::close(fd) == 0 && written;
}

// Writes a new file beside the old one and renames it over it once it is complete (on disk, when durable). Nothing
// when no file can be made in the folder; false, with nothing left behind, when it cannot be written whole.
std::optional<bool> WriteBeside(
    int folder, const QByteArray& name, const Contents& contents, const struct stat* existing, Durability durability)
{
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName();
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return std::nullopt;
    }
    if (fd < 0)
        return std::nullopt;
    // The new file takes the old one's permissions, or else those any new file gets.
    bool written = (!existing || ::fchmod(fd, existing->st_mode & 07777) == 0) && WriteAll(fd, contents, durability)
        && (durability == Durability::Deferred || ::fsync(fd) == 0);
    written = ::close(fd) == 0 && written;
    written = written && ::renameat(folder, temporary.constData(), folder, name.constData()) == 0;
    if (!written) {
        ::unlinkat(folder, temporary.constData(), 0);
        return false;
    }
    // The rename itself is on the disk once the folder is.
    if (durability == Durability::Durable)
        ::fsync(folder);
    return true;
}

// The contents become the file of exactly that name, replacing one already there only once they are complete,
// or where no new file can be made beside it, in place once their whole length is reserved. A link is followed, and
// the file it leads to replaced.
bool ReplaceFile(const Contents& contents, const QString& path, Durability durability)
{
    if (contents.length <= 0 || path.isEmpty())
        return false;
    QFileInfo target(path);
    for (int links = 0; target.isSymLink(); ++links) {
        if (links == 40)
            return false;
        target.setFile(target.symLinkTarget());
    }
    const QByteArray name = QFile::encodeName(target.fileName());
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat existing { };
    const bool exists = ::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    bool written = false;
    // The new file is renamed over the old one, which would put a plain file in place of a folder, a device node or a
    // pipe of that name.
    if (!exists || S_ISREG(existing.st_mode)) {
        const std::optional<bool> beside
            = WriteBeside(folder, name, contents, exists ? &existing : nullptr, durability);
        written = beside ? *beside : exists && WriteInPlace(folder, name, contents, durability);
    }
    ::close(folder);
    return written;
}

} // namespace

QByteArray EncodePng(const QImage& picture)
{
    try {
        return EncodePngQuickly(picture);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void ConfigureFileWriting()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool WritePictureFile(const QImage& picture, const QString& path, Durability durability, const RowFilter& filter)
{
    if (picture.isNull() || path.isEmpty())
        return false;
    // Made a block of rows at a time as it is written, so that no second copy of the picture is ever held.
    const Contents bmp { BmpFileLength(picture.size()), [&picture, &filter](const ByteSink& sink) {
                            try {
                                return WriteBmp(picture, sink, filter);
                            } catch (const std::bad_alloc&) {
                                return false;
                            }
                        } };
    return ReplaceFile(bmp, path, durability);
}

bool WritePngFile(const QImage& picture, const QString& path, Durability durability)
{
    if (path.isEmpty())
        return false;
    const QByteArray png = EncodePng(picture);
    return ReplaceFile(InMemory(png), path, durability);
}

bool WritePictureFile(const QImage& picture, const QString& path)
{
    return WritePictureFile(picture, path, Durability::Durable);
}

bool WritePngFile(const QImage& picture, const QString& path)
{
    return WritePngFile(picture, path, Durability::Durable);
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
