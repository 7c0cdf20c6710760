// Preloaded into a process, makes reads of every file whose name holds ".unreadable" fail from the offset given in
// HUETRIM_UNREADABLE_FROM on, as a bad sector or a network share that drops would: a read that reaches the offset
// stops short there, and a read from it or beyond fails with EIO, at the file's position or at an offset given. Every
// other read goes through untouched.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);
using PositionedReadFunction = ssize_t (*)(int, void*, size_t, off_t);

bool IsUnreadable(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strstr(target, ".unreadable") != nullptr;
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    static const auto real = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    const char* from = std::getenv("HUETRIM_UNREADABLE_FROM");
    if (from && IsUnreadable(fd)) {
        const off_t failAt = std::strtoll(from, nullptr, 10);
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= failAt) {
            errno = EIO;
            return -1;
        }
        if (static_cast<off_t>(count) > failAt - at)
            count = static_cast<size_t>(failAt - at);
    }
    return real(fd, buffer, count);
}

// What calls of read become where the compiler checks buffer sizes.
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t count, size_t)
{
    return read(fd, buffer, count);
}

// Reads at an offset fail the same way.
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    static const auto real = reinterpret_cast<PositionedReadFunction>(::dlsym(RTLD_NEXT, "pread64"));
    const char* from = std::getenv("HUETRIM_UNREADABLE_FROM");
    if (from && IsUnreadable(fd)) {
        const off_t failAt = std::strtoll(from, nullptr, 10);
        if (offset >= failAt) {
            errno = EIO;
            return -1;
        }
        if (static_cast<off_t>(count) > failAt - offset)
            count = static_cast<size_t>(failAt - offset);
    }
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    return pread64(fd, buffer, count, offset);
}

extern "C" ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t offset, size_t)
{
    return pread64(fd, buffer, count, offset);
}

extern "C" ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t)
{
    return pread64(fd, buffer, count, offset);
}
