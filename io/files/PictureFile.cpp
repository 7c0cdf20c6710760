#include "io/files/PictureFile.h"

#include "io/codecs/BmpEncoding.h"
#include "io/codecs/BmpRows.h"
#include "io/codecs/LibraryDecoding.h"
#include "io/codecs/PictureDecoding.h"
#include "io/codecs/PictureEncoding.h"
#include "io/codecs/PngEncoding.h"
#include "io/codecs/Transparency.h"
#include "io/files/BmpFiltering.h"
#include "io/files/FileNames.h"
#include "io/files/ReplaceFile.h"
#include "platform/memory/PictureBuffer.h"
#include "platform/memory/PictureMemory.h"
#include "platform/memory/PictureThreads.h"

#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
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

Contents InMemory(const QByteArray& bytes)
{
    return { bytes.size(), [&bytes](const ByteSink& sink) { return sink(bytes.constData(), bytes.size()); } };
}

// Why the file could not be written, as the program says it.
Result<void> AsResult(const ReplaceFailure& failure)
{
    switch (failure.kind) {
    case ReplaceFailure::Kind::None:
        return {};
    case ReplaceFailure::Kind::System:
        return Failure::SystemError(failure.error);
    case ReplaceFailure::Kind::Folder:
        return Failure { Reason::Folder, {} };
    case ReplaceFailure::Kind::NotAFile:
        return Failure { Reason::NotAFile, {} };
    case ReplaceFailure::Kind::OutOfMemory:
        return Failure { Reason::OutOfMemory, {} };
    }
    return {};
}

Result<void> ReplaceFile(const Contents& contents, const QString& path, Durability durability)
{
    return AsResult(io::ReplaceFile(contents, EncodeFileName(path).toStdString(), durability));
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

std::optional<Result<void>> FilterBmpFile(
    const QString& input, const QString& output, const RowFilter& filter, Durability durability)
{
    // The resolution any picture gets, which the usual way through a picture gives the file too.
    const QImage made(1, 1, QImage::Format_RGBX8888);
    const std::optional<ReplaceFailure> written
        = FilterBmpFile(EncodeFileName(input).toStdString(), EncodeFileName(output).toStdString(), filter, durability,
            static_cast<std::int64_t>(QImageReader::allocationLimit()) * 1024 * 1024, made.dotsPerMeterX(),
            made.dotsPerMeterY());
    if (!written)
        return std::nullopt;
    return AsResult(*written);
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
