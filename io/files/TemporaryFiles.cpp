#include "io/files/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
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
std::list<std::pair<int, std::string>> live;

class Passage {
public:
    Passage() { ::pthread_rwlock_rdlock(&gate); }
    ~Passage() { ::pthread_rwlock_unlock(&gate); }
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;
};

// Cleared once the system has been seen unable to name a file made without one: a run then stops making them.
std::atomic<bool> unnamedFiles = true;

void Forget(int folder, const std::string& name)
{
    const std::lock_guard guard(listLock);
    live.remove({ folder, name });
}

// A name beside the file to replace that always fits in a folder entry, however long the file's own name is.
std::string TemporaryName()
{
    std::uint64_t random = 0;
    while (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random) && errno == EINTR) { }
    // In base 36, lower-case letters after the digits.
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[random % 36]);
        random /= 36;
    } while (random != 0);
    return Prefix + digits;
}

bool IsTemporaryName(const char* name)
{
    const std::string_view n(name);
    if (!n.starts_with(Prefix) || n.size() == sizeof Prefix - 1)
        return false;
    for (const char c : n.substr(sizeof Prefix - 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name in the folder still leads to the open file.
bool StillNamed(int folder, const char* name, int fd)
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && SameFile(open, named);
}

} // namespace

std::optional<TemporaryFile> TemporaryFile::Create(int folder, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        const Passage passage;
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::nullopt;
        // Locked at once; a run clearing leftovers that took it in the moment between removes it, and the file is
        // made again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
        if (!StillNamed(folder, name.c_str(), fd)) {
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
    return TemporaryFile(folder, fd, std::string());
}

TemporaryFile::TemporaryFile(int folder, int fd, std::string name)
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
    if (name_.empty()) {
        if (fd_ >= 0)
            ::close(fd_);
        return;
    }
    const Passage passage;
    ::unlinkat(folder_, name_.c_str(), 0);
    if (fd_ >= 0)
        ::close(fd_);
    Forget(folder_, name_);
}

int TemporaryFile::CloseAndRenameOver(const std::string& name)
{
    const Passage passage;
    // The file is closed before it is put in place, so that a failure to write it out is seen, but the lock stays with
    // a second descriptor until then: a run clearing leftovers must never take the complete file for one.
    const int keep = ::dup(fd_);
    if (keep < 0)
        return errno;
    int error = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    if (error == 0 && ::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0)
        error = errno;
    ::close(keep);
    if (error != 0)
        return error;
    Forget(folder_, name_);
    name_.clear();
    return 0;
}

std::optional<int> TemporaryFile::LinkAndClose(const std::string& name)
{
    // Within the gate, so that no result appears once a run ending on a signal has started removing its files.
    const Passage passage;
    // The way any process may name such a file, through its descriptor in /proc; else the descriptor itself, which
    // some systems allow.
    const std::string open = "/proc/self/fd/" + std::to_string(fd_);
    int error = ::linkat(AT_FDCWD, open.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    if (error == ENOENT || error == EPERM || error == EACCES)
        error = ::linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    if (error == ENOENT || error == EPERM || error == EACCES || error == EOPNOTSUPP || error == EINVAL) {
        unnamedFiles = false;
        return std::nullopt;
    }
    // Closed once named, as the name is had through the descriptor; a failure to write the file out then takes the
    // name away again.
    if (::close(std::exchange(fd_, -1)) != 0 && error == 0) {
        error = errno;
        ::unlinkat(folder_, name.c_str(), 0);
    }
    return error;
}

void AbandonTemporaryFiles()
{
    // Both held until the program ends.
    ::pthread_rwlock_wrlock(&gate);
    listLock.lock();
    for (const auto& [folder, name] : live)
        ::unlinkat(folder, name.c_str(), 0);
}

void RemoveLeftoverTemporaryFiles(const std::string& folderPath)
{
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
