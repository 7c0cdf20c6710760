#include "io/files/TemporaryFiles.h"

#include "io/files/FileNames.h"

#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace io {

namespace {

constexpr char Prefix[] = ".huetrim-";

// Making, renaming and removing a temporary file all happen within the gate's shared side, so that the workers never
// wait for each other's system calls. A program ending on a signal takes its exclusive side: that waits for those
// under way and, preferred over any that come after, lets no new one start, so that it removes every temporary file
// and none appears after. The list of those being written, as their folder and name, has a lock of its own, held for
// no system call.
pthread_rwlock_t gate = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
std::mutex listLock;
std::list<std::pair<int, QByteArray>> live;

class Passage {
public:
    Passage() { ::pthread_rwlock_rdlock(&gate); }
    ~Passage() { ::pthread_rwlock_unlock(&gate); }
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;
};

// Cleared once the system has been seen unable to name a file made without one: a run then stops making them.
std::atomic<bool> unnamedFiles = true;

void Forget(int folder, const QByteArray& name)
{
    const std::lock_guard guard(listLock);
    live.remove({ folder, name });
}

// A name beside the file to replace that always fits in a folder entry, however long the file's own name is.
QByteArray TemporaryName()
{
    return Prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool IsTemporaryName(const char* name)
{
    const QByteArray n(name);
    if (!n.startsWith(Prefix) || n.size() == static_cast<qsizetype>(sizeof Prefix - 1))
        return false;
    for (const char c : n.mid(sizeof Prefix - 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name in the folder still leads to the open file.
bool StillNamed(int folder, const QByteArray& name, int fd)
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0
        && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(open, named);
}

} // namespace

std::optional<TemporaryFile> TemporaryFile::Create(int folder, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = TemporaryName();
        const Passage passage;
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::nullopt;
        // Locked at once; a run clearing leftovers that took it in the moment between removes it, and the file is
        // made again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
        if (!StillNamed(folder, name, fd)) {
            ::close(fd);
            continue;
        }
        {
            const std::lock_guard guard(listLock);
            live.emplace_back(folder, name);
        }
        return TemporaryFile(folder, fd, name);
    }
    errno = EEXIST;
    return std::nullopt;
}

std::optional<TemporaryFile> TemporaryFile::CreateUnnamed(int folder, mode_t mode)
{
    if (!unnamedFiles.load(std::memory_order_relaxed))
        return std::nullopt;
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return std::nullopt;
    return TemporaryFile(folder, fd, QByteArray());
}

TemporaryFile::TemporaryFile(int folder, int fd, QByteArray name)
    : folder_(folder)
    , fd_(fd)
    , name_(std::move(name))
{
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_)
    , fd_(std::exchange(other.fd_, -1))
    , name_(std::move(other.name_))
{
}

TemporaryFile::~TemporaryFile()
{
    if (name_.isEmpty()) {
        if (fd_ >= 0)
            ::close(fd_);
        return;
    }
    const Passage passage;
    ::unlinkat(folder_, name_.constData(), 0);
    if (fd_ >= 0)
        ::close(fd_);
    Forget(folder_, name_);
}

int TemporaryFile::CloseAndRenameOver(const QByteArray& name)
{
    const Passage passage;
    // The file is closed before it is put in place, so that a failure to write it out is seen, but the lock stays with
    // a second descriptor until then: a run clearing leftovers must never take the complete file for one.
    const int keep = ::dup(fd_);
    if (keep < 0)
        return errno;
    int error = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    if (error == 0 && ::renameat(folder_, name_.constData(), folder_, name.constData()) != 0)
        error = errno;
    ::close(keep);
    if (error != 0)
        return error;
    Forget(folder_, name_);
    name_.clear();
    return 0;
}

std::optional<int> TemporaryFile::LinkAndClose(const QByteArray& name)
{
    // Within the gate, so that no result appears once a run ending on a signal has started removing its files.
    const Passage passage;
    // The way any process may name such a file, through its descriptor in /proc; else the descriptor itself, which
    // some systems allow.
    const QByteArray open = "/proc/self/fd/" + QByteArray::number(fd_);
    int error = ::linkat(AT_FDCWD, open.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    if (error == ENOENT || error == EPERM || error == EACCES)
        error = ::linkat(fd_, "", folder_, name.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    if (error == ENOENT || error == EPERM || error == EACCES || error == EOPNOTSUPP || error == EINVAL) {
        unnamedFiles = false;
        return std::nullopt;
    }
    // Closed once named, as the name is had through the descriptor; a failure to write the file out then takes the
    // name away again.
    if (::close(std::exchange(fd_, -1)) != 0 && error == 0) {
        error = errno;
        ::unlinkat(folder_, name.constData(), 0);
    }
    return error;
}

void AbandonTemporaryFiles()
{
    // Both held until the program ends.
    ::pthread_rwlock_wrlock(&gate);
    listLock.lock();
    for (const auto& [folder, name] : live)
        ::unlinkat(folder, name.constData(), 0);
}

void RemoveLeftoverTemporaryFiles(const QString& folderPath)
{
    const int folder = ::open(EncodeFileName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat info { };
        // A file whose lock can be had is written by no one.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && StillNamed(folder, entry->d_name, fd))
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(folder);
}

} // namespace io
