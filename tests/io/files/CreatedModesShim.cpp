// Preloaded into a process, writes to the file named in HUETRIM_CREATED_MODES a line "mode name" for every file the
// process creates, at once when it is created and again after every call that can change who may open it (chmod,
// chown, setting an extended attribute), so that a test sees each mode the file ever had, however briefly.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Descriptors from this number up are not followed.
constexpr int MostFiles = 1024;
// Indexed by descriptor: set when a file is created, cleared when the descriptor is closed,
// because the system gives the same number out again.
bool created[MostFiles];

// Appends the mode and name of the file behind a marked descriptor to the log, and does nothing
// for any other. The name comes from /proc, so callers need to pass only the descriptor.
void Record(int fd)
{
    if (fd < 0 || fd >= MostFiles || !created[fd])
        return;
    // The calls below may change errno, while the program must see the value its own call left.
    const int saved = errno;
    struct stat info { };
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char name[PATH_MAX];
    // readlink does not end the text with a zero, so one byte is kept free for it.
    const ssize_t length = ::readlink(link, name, sizeof name - 1);
    const char* log = std::getenv("HUETRIM_CREATED_MODES");
    if (log && length > 0 && ::fstat(fd, &info) == 0) {
        name[length] = '\0';
        char line[PATH_MAX + 32];
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600
        // is written as "600".
        const int n = std::snprintf(line, sizeof line, "%o %s\n", static_cast<unsigned>(info.st_mode & 07777), name);
        using OpenFunction = int (*)(const char*, int, ...);
        // The real open is needed here: the one defined below would mark the log as a created file
        // and call Record again, without end.
        static const auto realOpen = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
        const int out = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(out, line, static_cast<size_t>(n));
            ::close(out);
        }
    }
    errno = saved;
}

// O_TMPFILE shares a bit with O_DIRECTORY, so all of its bits are compared; testing for any one of
// them would also mark a folder that is merely opened.
int Opened(int fd, int flags)
{
    // A file made without a name (O_TMPFILE) is created as much as one made with one.
    if (fd >= 0 && fd < MostFiles && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)) {
        created[fd] = true;
        Record(fd);
    }
    return fd;
}

// Plain O_RDONLY, for example, gives 0 without touching the list, as reading an argument that was
// not passed is undefined.
mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

// The other opening calls here all end in this one, so files are marked and recorded in one place.
extern "C" int openat(int folder, const char* path, int flags, ...)
{
    using Function = int (*)(int, const char*, int, ...);
    static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "openat"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Opened(real(folder, path, flags, mode), flags);
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return openat(folder, path, flags, mode);
}

// AT_FDCWD resolves a relative path against the current folder, just as open does.
extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}

extern "C" int creat(const char* path, mode_t mode)
{
    return openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

extern "C" int close(int fd)
{
    using Function = int (*)(int);
    static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "close"));
    // Cleared before the real close: afterwards another thread may already have been given this
    // number for a new file, whose mark would be lost.
    if (fd >= 0 && fd < MostFiles)
        created[fd] = false;
    return real(fd);
}

extern "C" int fchmod(int fd, mode_t mode)
{
    using Function = int (*)(int, mode_t);
    static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "fchmod"));
    const int result = real(fd, mode);
    // Recorded after the real call, so that the new mode is the one read.
    Record(fd);
    return result;
}

extern "C" int fchown(int fd, uid_t owner, gid_t group)
{
    using Function = int (*)(int, uid_t, gid_t);
    static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "fchown"));
    const int result = real(fd, owner, group);
    // A change of owner can clear the set-id bits, so the mode is read again.
    Record(fd);
    return result;
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    using Function = int (*)(int, const char*, const void*, size_t, int);
    static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "fsetxattr"));
    const int result = real(fd, name, value, size, flags);
    // Setting an access control list this way can change the group bits of the mode.
    Record(fd);
    return result;
}
