#include "io/files/PictureFile.h"

#include "io/codecs/BmpEncoding.h"
#include "io/codecs/BmpRows.h"
#include "io/codecs/LibraryDecoding.h"
#include "io/codecs/PictureDecoding.h"
#include "io/codecs/PictureEncoding.h"
#include "io/codecs/PngEncoding.h"
#include "io/codecs/Transparency.h"
#include "io/files/FileNames.h"
#include "io/files/TemporaryFiles.h"
#include "platform/memory/PictureBuffer.h"
#include "platform/memory/PictureMemory.h"
#include "platform/memory/PictureThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace io {

namespace {

constexpr qint64 LargeFile = 8 * 1024 * 1024;

// The whole of an open file, or why not: longer than any picture file the program reads, or a read that failed.
// Reading it all first, before any decoder sees it, means a read that fails part way through (a bad sector, a share
// that drops) is never taken for the end of a file cut short, which the decoders would show as far as it goes.
Result<QByteArray> ReadWholeFile(int fd, qint64 length)
{
    const qint64 longest = LongestPictureFile();
    if (length < 0 || length > longest)
        return Failure::FileTooLarge(length);
    // One byte more than the length, so that a file that has grown since is seen.
    QByteArray bytes;
    bytes.resize(length + 1);
    // The reads fill the buffer behind the thread that makes its pages ready; it is done before the buffer moves.
    std::jthread preparing;
    if (length >= LargeFile)
        preparing = platform::PreparePagesAhead(bytes.data(), static_cast<std::size_t>(bytes.size()));
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > longest)
                return Failure::FileTooLarge(got);
            preparing = {};
            bytes.resize(std::min(longest + 1, got * 2));
        }
        const ssize_t read = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return Failure::SystemError(errno);
        if (read == 0)
            break;
        got += read;
    }
    preparing = {};
    bytes.resize(got);
    return bytes;
}

// Reads up to `length` bytes from `offset` on, through short reads, fewer only where the file ends; nothing if a read
// fails, with errno set.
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
std::optional<Result<QImage>> ReadBmpInBlocks(int fd, QString& incomplete)
{
    std::vector<char> start(64 * 1024);
    const std::optional<qint64> got = ReadAt(fd, start.data(), static_cast<qint64>(start.size()), 0);
    if (!got)
        return Failure::SystemError(errno);
    const QByteArrayView header(start.data(), *got);
    const std::optional<qint64> end = BmpPixelDataEnd(header);
    if (!end)
        return std::nullopt;
    int readError = 0;
    Decoded decoded = DecodeBmpFile(header, [fd, &readError](char* into, qint64 length, qint64 offset) {
        std::optional<qint64> read = ReadAt(fd, into, length, offset);
        if (!read)
            readError = errno;
        return read;
    });
    if (readError != 0)
        return Failure::SystemError(readError);
    if (decoded.outcome != Decoded::Outcome::Picture)
        return WhyNotDecoded(header);
    const qint64 longest = LongestPictureFile();
    for (qint64 at = *end;;) {
        const std::optional<qint64> tail = ReadAt(fd, start.data(), static_cast<qint64>(start.size()), at);
        if (!tail)
            return Failure::SystemError(errno);
        if ((at += *tail) > longest)
            return Failure::FileTooLarge(at);
        if (*tail == 0)
            break;
    }
    incomplete = decoded.incomplete;
    return Result<QImage>(std::move(decoded.picture));
}

Result<QImage> ReadOpenFile(int fd, QString& incomplete)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return Failure::FromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return Failure { S_ISDIR(info.st_mode) ? Reason::Folder : Reason::NotAFile, {} };
    if (info.st_size > LongestPictureFile())
        return Failure::FileTooLarge(info.st_size);
    if (info.st_size >= LargeFile)
        if (std::optional<Result<QImage>> bmp = ReadBmpInBlocks(fd, incomplete))
            return std::move(*bmp);
    Result<QByteArray> bytes = ReadWholeFile(fd, info.st_size);
    if (!bytes)
        return bytes.failure();
    return DecodePicture(*bytes, &incomplete);
}

} // namespace

Result<QImage> ReadPictureFile(const QString& path, QString* incomplete)
{
    if (incomplete)
        incomplete->clear();
    // Opening a named pipe waits for a writer and opening a device can act on it, so only a regular file is opened,
    // and without waiting in case the name was swapped for something else since it was looked at.
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty())
        return Failure { Reason::NotFound, {} };
    struct stat info { };
    if (::stat(name.constData(), &info) != 0)
        return Failure::FromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return Failure { S_ISDIR(info.st_mode) ? Reason::Folder : Reason::NotAFile, {} };
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Failure::FromErrno(errno);
    std::optional<Result<QImage>> picture;
    QString note;
    try {
        picture = ReadOpenFile(fd, note);
    } catch (const std::bad_alloc&) {
        // A file within the limit may still not fit in the memory left; it is then refused like any other.
        picture = Failure { Reason::OutOfMemory, {} };
    }
    ::close(fd);
    if (*picture && incomplete)
        *incomplete = note;
    return std::move(*picture);
}

namespace {

// What a file is to hold: its length, known before a byte is written, and what hands its bytes to a sink in order.
struct Contents {
    qint64 length = 0;
    std::function<bool(const ByteSink&)> write;
    // Or, where the bytes are made in parts on several threads, what writes them all at their places in the file:
    // the errno of the first failure, or 0.
    std::function<int(int fd)> writeAt = {};
};

Contents InMemory(const QByteArray& bytes)
{
    return { bytes.size(), [&bytes](const ByteSink& sink) { return sink(bytes.constData(), bytes.size()); } };
}

constexpr qint64 WritebackBytes = 4 * 1024 * 1024;

// Writes all the bytes from the start on, through short writes; the errno of the first error, such as a full disk or
// a file-size limit, or 0 once they are all written. For a durable write the disk is set writing each few megabytes as
// soon as they are written, so that little is left for the sync at the end.
int WriteAll(int fd, const Contents& contents, Durability durability)
{
    if (contents.writeAt)
        return contents.writeAt(fd);
    qint64 done = 0;
    qint64 queued = 0;
    int error = 0;
    const bool whole = contents.write([fd, durability, &done, &queued, &error](const char* bytes, qint64 length) {
        for (qint64 at = 0; at < length;) {
            const ssize_t written = ::pwrite(fd, bytes + at, static_cast<std::size_t>(length - at), done + at);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error = written < 0 ? errno : EIO;
                return false;
            }
            at += written;
        }
        done += length;
        if (durability == Durability::Durable && done - queued >= WritebackBytes) {
            ::sync_file_range(fd, queued, done - queued, SYNC_FILE_RANGE_WRITE);
            queued = done;
        }
        return true;
    });
    if (error != 0)
        return error;
    // The contents stopped of their own: they could not be made, for want of memory.
    if (!whole)
        return ENOMEM;
    return done == contents.length ? 0 : EIO;
}

// errno, or error where it is already set: the first failure is the one to report.
int FirstError(int error)
{
    return error != 0 ? error : errno;
}

// Writes over the file where it is, for a folder that takes no new file. The full length is reserved on the disk
// first, so that a full disk or a file-size limit refuses the write before a byte of the old file is touched. The
// errno of the failure, or 0.
int WriteInPlace(int folder, const QByteArray& name, const Contents& contents, Durability durability)
{
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat info { };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (const int reserved = ::posix_fallocate(fd, 0, contents.length); reserved != 0) {
        // Where the file system cannot reserve, the C library writes zeros past the old end instead, which must not
        // stay.
        [[maybe_unused]] const int restored = ::ftruncate(fd, info.st_size);
        error = reserved;
    }
    if (error == 0)
        error = WriteAll(fd, contents, durability);
    if (error == 0 && ::ftruncate(fd, contents.length) != 0)
        error = errno;
    if (error == 0 && durability == Durability::Durable && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0)
        error = FirstError(error);
    return error;
}

// The extended attributes of the old file given to the new one: those of users, and the access list (ACL) of a file
// system that keeps one, which the system holds as an attribute of its own. What the system does not let this process
// set is left out. False if the old file has an access list that could not be copied.
bool CopyExtendedAttributes(const QByteArray& from, int to)
{
    const ssize_t listLength = ::llistxattr(from.constData(), nullptr, 0);
    if (listLength <= 0)
        return listLength == 0 || errno == ENOTSUP;
    QByteArray names(listLength, '\0');
    const ssize_t listed = ::llistxattr(from.constData(), names.data(), static_cast<std::size_t>(names.size()));
    if (listed < 0)
        return false;
    bool accessListCopied = true;
    for (const QByteArray& attribute : names.left(listed).split('\0')) {
        if (attribute.isEmpty())
            continue;
        const ssize_t length = ::lgetxattr(from.constData(), attribute.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(length, 0), '\0');
        const ssize_t got = length < 0 ? -1
                                       : ::lgetxattr(from.constData(), attribute.constData(), value.data(),
                                           static_cast<std::size_t>(value.size()));
        const bool copied = got >= 0
            && ::fsetxattr(to, attribute.constData(), value.constData(), static_cast<std::size_t>(got), 0) == 0;
        if (!copied && attribute == "system.posix_acl_access")
            accessListCopied = false;
    }
    return accessListCopied;
}

// Gives the new file what of the old one's owner, group, extended attributes and permissions the system allows, never
// more open than the old file: where the group cannot be kept (a user may only give a file to a group of their own)
// or an access list cannot be copied, the group's permissions are dropped rather than given to another group or
// to everyone the list left out. The owner can be given away only by root; otherwise the file is the writer's own.
void CopyOwnership(int fd, const QByteArray& oldPath, const struct stat& old)
{
    // Fails as anyone but root, which is normal: the group alone is then asked for.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    const bool accessList = CopyExtendedAttributes(oldPath, fd);
    struct stat now { };
    const bool groupKept = ::fstat(fd, &now) == 0 && now.st_gid == old.st_gid;
    mode_t mode = old.st_mode & 07777;
    if (!groupKept || !accessList)
        mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    if (now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    // Set last: a change of owner clears the set-user and set-group bits, and with an access list the group's
    // permissions are its mask, which the old mode gives as it was.
    [[maybe_unused]] const int changed = ::fchmod(fd, mode);
}

// Writes a new file beside the old one and renames it over it once it is complete (on disk, when durable). Nothing
// when no file can be made in the folder, with errno set; else the errno of the failure, with nothing left behind, or
// 0. The new file is never more open than the old one at any moment: it is made with no more than the old owner's
// permissions, and given the old file's own, owner and attributes only once it is written. A new name gets the
// permissions any new file gets. Other hard links of the old file keep the old contents, as with any replacement by
// rename.
std::optional<int> WriteBeside(const QByteArray& folderPath, int folder, const QByteArray& name,
    const Contents& contents, const struct stat* existing, Durability durability)
{
    const mode_t createMode = existing ? existing->st_mode & S_IRWXU : 0666;
    std::optional<TemporaryFile> temporary = TemporaryFile::Create(folder, createMode);
    if (!temporary)
        return std::nullopt;
    const int fd = temporary->Descriptor();
    int error = WriteAll(fd, contents, durability);
    if (error == 0 && existing)
        CopyOwnership(fd, folderPath + '/' + name, *existing);
    if (error == 0 && durability == Durability::Durable && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        error = temporary->CloseAndRenameOver(name);
    if (error != 0)
        return error;
    // The rename itself is on the disk once the folder is.
    if (durability == Durability::Durable)
        ::fsync(folder);
    return 0;
}

// A result this long or shorter costs more in the changes to its folder than in its writing.
constexpr qint64 SmallResult = 1 << 20;

// Writes a small new file as one without a name and gives it its name once complete (on disk, when durable): one
// change to the folder, where a temporary name and its rename are two, and nothing left behind by a run that is
// killed. The errno of the failure, with nothing left behind (EEXIST where a file of that name has appeared since), or
// 0; nothing where the system makes no such file or cannot name one, for the usual way to be taken.
std::optional<int> WriteUnnamed(int folder, const QByteArray& name, const Contents& contents, Durability durability)
{
    std::optional<TemporaryFile> file = TemporaryFile::CreateUnnamed(folder, 0666);
    if (!file)
        return std::nullopt;
    int error = WriteAll(file->Descriptor(), contents, durability);
    if (error == 0 && durability == Durability::Durable && ::fsync(file->Descriptor()) != 0)
        error = errno;
    if (error != 0)
        return error;
    const std::optional<int> linked = file->LinkAndClose(name);
    if (linked == 0 && durability == Durability::Durable)
        ::fsync(folder);
    return linked;
}

// The file a path leads to once the links at its end are followed, as its folder and its name there; nothing for a
// loop of links or a name that ends in a slash.
std::optional<std::pair<QByteArray, QByteArray>> FinalTarget(QByteArray path)
{
    for (int links = 0;; ++links) {
        struct stat info { };
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        if (links == 40) {
            errno = ELOOP;
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length == static_cast<ssize_t>(sizeof target))
            errno = ENAMETOOLONG;
        if (length <= 0 || length == static_cast<ssize_t>(sizeof target))
            return std::nullopt;
        const QByteArray leadsTo(target, length);
        const qsizetype slash = path.lastIndexOf('/');
        path = leadsTo.startsWith('/') || slash < 0 ? leadsTo : path.left(slash + 1) + leadsTo;
    }
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray name = path.mid(slash + 1);
    if (name.isEmpty()) {
        errno = EISDIR;
        return std::nullopt;
    }
    return std::pair { slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash), std::move(name) };
}

// The contents become the file of exactly that name, replacing one already there only once they are complete,
// or where no new file can be made beside it, in place once their whole length is reserved. A link is followed, and
// the file it leads to replaced.
Result<void> ReplaceFile(const Contents& contents, const QString& path, Durability durability)
{
    if (path.isEmpty())
        return Failure::SystemError(ENOENT);
    if (contents.length <= 0)
        return Failure { Reason::OutOfMemory, {} };
    const auto target = FinalTarget(EncodeFileName(path));
    if (!target)
        return Failure::SystemError(errno);
    const auto& [folderPath, name] = *target;
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Failure::SystemError(errno);
    struct stat existing { };
    bool exists = ::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    std::optional<int> error;
    if (!exists && contents.length <= SmallResult) {
        error = WriteUnnamed(folder, name, contents, durability);
        // Made by another since: replaced as any other file is.
        if (error == EEXIST) {
            error.reset();
            exists = ::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    Result<void> written;
    // The new file is renamed over the old one, which would put a plain file in place of a folder, a device node or a
    // pipe of that name.
    if (!error && exists && !S_ISREG(existing.st_mode)) {
        written = Failure { S_ISDIR(existing.st_mode) ? Reason::Folder : Reason::NotAFile, {} };
    } else {
        if (!error) {
            error = WriteBeside(folderPath, folder, name, contents, exists ? &existing : nullptr, durability);
            if (!error)
                error = exists ? WriteInPlace(folder, name, contents, durability) : errno;
        }
        if (*error != 0)
            written = Failure::SystemError(*error);
    }
    ::close(folder);
    return written;
}

} // namespace

void ConfigureFileWriting()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

Result<void> WritePictureFile(
    const QImage& picture, const QString& path, Durability durability, const RowFilter& filter)
{
    if (picture.isNull())
        return Failure::SystemError(EINVAL);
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

Result<void> WritePngFile(const QImage& picture, const QString& path, Durability durability)
{
    if (picture.isNull())
        return Failure::SystemError(EINVAL);
    if (path.isEmpty())
        return Failure::SystemError(ENOENT);
    const QByteArray png = EncodePng(picture);
    return ReplaceFile(InMemory(png), path, durability);
}

namespace {

// Writes all the bytes at the offset, through short writes; the errno of a failure, or 0.
int WriteAllAt(int fd, const std::uint8_t* bytes, qint64 length, qint64 offset)
{
    for (qint64 at = 0; at < length;) {
        const ssize_t written = ::pwrite(fd, bytes + at, static_cast<std::size_t>(length - at), offset + at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        at += written;
    }
    return 0;
}

// The stored rows of a BMP file turned into those of the file WriteBmp writes, each through the filter, a block of
// rows at a time on each of a few threads, each block read, converted in the processor's cache and written where it
// goes in the new file.
int FilterBmpRows(int in, const BmpLayout& layout, const RowFilter& filter, int out)
{
    const qint64 outRowBytes = (static_cast<qint64>(layout.width) * 3 + 3) / 4 * 4;
    const qint64 blockRows = std::max<qint64>(1, (1 << 20) / layout.rowBytes);
    const int threads = platform::ThreadsFor(static_cast<qint64>(layout.width) * layout.height, 1 << 20, 4);
    // Each thread's rows are asked for here, where a lack of memory can be caught.
    struct Rows {
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> written;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<Rows> rowsOf;
    try {
        for (int thread = 0; thread < threads; ++thread)
            rowsOf.push_back({ std::vector<std::uint8_t>(static_cast<std::size_t>(blockRows * layout.rowBytes)),
                std::vector<std::uint8_t>(static_cast<std::size_t>(blockRows * outRowBytes), 0),
                std::vector<std::uint32_t>(static_cast<std::size_t>(layout.width)) });
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    std::atomic<int> failure = 0;
    platform::ForEachBlock(layout.height, blockRows, threads, [&](int thread, qint64 first, qint64 last) {
        if (failure != 0)
            return;
        Rows& own = rowsOf[static_cast<std::size_t>(thread)];
        // Rows of the new file, bottom up; a top-down file holds the same rows the other way round.
        const qint64 rows = last - first;
        const qint64 from = layout.topDown ? layout.height - first - rows : first;
        const std::optional<qint64> got = ReadAt(in, reinterpret_cast<char*>(own.stored.data()), rows * layout.rowBytes,
            layout.dataOffset + from * layout.rowBytes);
        if (!got || *got != rows * layout.rowBytes) {
            failure = got ? EIO : errno;
            return;
        }
        try {
            for (qint64 r = 0; r < rows; ++r) {
                const std::uint8_t* row = own.stored.data() + (layout.topDown ? rows - 1 - r : r) * layout.rowBytes;
                BmpRowToPixels(row, layout.bytesPerPixel, layout.width, own.pixels.data());
                filter(own.pixels.data(), layout.width);
                PixelsToBmpRow(reinterpret_cast<const std::uint8_t*>(own.pixels.data()), layout.width,
                    own.written.data() + r * outRowBytes);
            }
        } catch (const std::bad_alloc&) {
            failure = ENOMEM;
            return;
        }
        if (const int error
            = WriteAllAt(out, own.written.data(), rows * outRowBytes, BmpHeaderBytes + first * outRowBytes))
            failure = error;
    });
    return failure;
}

} // namespace

std::optional<Result<void>> FilterBmpFile(
    const QString& input, const QString& output, const RowFilter& filter, Durability durability)
{
    if (!filter)
        return std::nullopt;
    const int in = ::open(EncodeFileName(input).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0)
        return std::nullopt;
    std::optional<Result<void>> result;
    struct stat info { };
    std::vector<char> start(64 * 1024);
    const std::optional<qint64> got
        = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= LongestPictureFile()
        ? ReadAt(in, start.data(), static_cast<qint64>(start.size()), 0)
        : std::nullopt;
    const std::optional<BmpLayout> layout = got ? ReadBmpLayout(QByteArrayView(start.data(), *got)) : std::nullopt;
    // Only a whole file within the limit: the rest is read as it always is, which says what is wrong with it.
    const QSize size = layout ? QSize(layout->width, layout->height) : QSize();
    if (layout && info.st_size >= layout->dataOffset + layout->rowBytes * layout->height
        && platform::FitsPictureLimit(size)) {
        // The resolution any picture gets, which the usual way through a picture gives the file too.
        const QImage made(1, 1, QImage::Format_RGBX8888);
        std::uint8_t header[BmpHeaderBytes];
        if (MakeBmpHeader(size, made.dotsPerMeterX(), made.dotsPerMeterY(), header)) {
            const Contents contents { BmpFileLength(size), {}, [&](int out) {
                                         if (const int error = WriteAllAt(out, header, BmpHeaderBytes, 0))
                                             return error;
                                         return FilterBmpRows(in, *layout, filter, out);
                                     } };
            result = ReplaceFile(contents, output, durability);
        }
    }
    ::close(in);
    return result;
}

Result<void> WritePictureFile(const QImage& picture, const QString& path)
{
    return WritePictureFile(picture, path, Durability::Durable);
}

Result<void> WritePngFile(const QImage& picture, const QString& path)
{
    return WritePngFile(picture, path, Durability::Durable);
}

Result<void> WritePicture(
    const QImage& picture, const QString& path, FileType type, Durability durability, const EncodeSettings& settings)
{
    if (type == FileType::Bmp)
        return WritePictureFile(picture, path, durability, settings.filter);
    if (picture.isNull())
        return Failure::SystemError(EINVAL);
    if (path.isEmpty())
        return Failure::SystemError(ENOENT);
    const Result<QByteArray> bytes = EncodePicture(picture, type, settings);
    if (!bytes)
        return bytes.failure();
    return ReplaceFile(InMemory(*bytes), path, durability);
}

Result<void> SavePictureFile(const QImage& picture, const QString& path)
{
    return WritePicture(picture, path, FileTypeOfName(path), Durability::Durable);
}

} // namespace io
