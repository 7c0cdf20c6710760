// Preloaded into huetrim-batch by the fast path's tests. Every dlopen, which only a run handed to the whole program
// makes before Qt's own, is noted by a line in the file HUETRIM_TEST_DLOPEN_LOG names. Where HUETRIM_TEST_HOLD names
// a file, the first write at an offset (the way results are written) makes that file and then never returns, so that
// a test can stop the program while its result is being written.
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Note(const char* variable)
{
    const char* path = std::getenv(variable);
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, "dlopen\n", 7);
        ::close(fd);
    }
}

} // namespace

extern "C" void* dlopen(const char* file, int mode)
{
    Note("HUETRIM_TEST_DLOPEN_LOG");
    static const auto real = reinterpret_cast<void* (*)(const char*, int)>(::dlsym(RTLD_NEXT, "dlopen"));
    return real(file, mode);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t length, off_t offset)
{
    if (const char* hold = std::getenv("HUETRIM_TEST_HOLD")) {
        const int marker = ::open(hold, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0)
            ::close(marker);
        // Every signal is blocked on the writing thread: only the end of the program ends this.
        for (;;)
            ::pause();
    }
    static const auto real
        = reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(::dlsym(RTLD_NEXT, "pwrite64"));
    return real(fd, bytes, length, offset);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t length, off_t offset)
{
    return pwrite64(fd, bytes, length, offset);
}
