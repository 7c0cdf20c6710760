#include "platform/QuietStandardError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {
void RefuseOtherThreads()
{
    // The main thread's id is the process's.
    if (gettid() != getpid())
        throw std::logic_error("the standard-error hold is for the user-interface thread alone");
}
} // namespace

#ifdef HUETRIM_KEEP_STANDARD_ERROR
// Builds with sanitizers keep standard error as it is: a sanitizer reports on it and may end the process without a
// signal, and libFuzzer does the same for a timeout or a memory limit.
QuietStandardError::QuietStandardError()
{
    RefuseOtherThreads();
}
QuietStandardError::~QuietStandardError() { }
#else

namespace {
constexpr off_t HeldBytes = 1 << 20;
constexpr int FatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS };

int depth = 0;
// The standard error as it was, and where the output is held meanwhile. Read by the signal handler.
volatile std::sig_atomic_t realStandardError = -1;
volatile std::sig_atomic_t held = -1;
struct sigaction previous[std::size(FatalSignals)];

// Puts standard error back and copies what was held to it; only async-signal-safe calls.
void Release()
{
    if (realStandardError < 0)
        return;
    dup2(realStandardError, STDERR_FILENO);
    if (held < 0)
        return;
    // Standard error shared its offset with the held copy: that is how much was written.
    const off_t end = lseek(held, 0, SEEK_CUR);
    char buffer[4096];
    for (off_t at = 0; at < end;) {
        const ssize_t n = pread(held, buffer, static_cast<size_t>(std::min<off_t>(sizeof buffer, end - at)), at);
        if (n <= 0)
            break;
        at += n;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = write(STDERR_FILENO, buffer + written, static_cast<size_t>(n - written));
            if (w <= 0)
                break;
            written += w;
        }
    }
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    const int saved = errno;
    Release();
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        if (FatalSignals[i] == signal)
            sigaction(signal, &previous[i], nullptr);
    errno = saved;
    // A fault happens again as the faulting instruction runs again, now with the earlier handling; a signal that was
    // sent is sent again, and arrives once this handler has returned.
    if (info->si_code <= 0)
        raise(signal);
}
} // namespace

QuietStandardError::QuietStandardError()
{
    RefuseOtherThreads();
    if (depth++ > 0)
        return;
    std::fflush(stderr);
    // A megabyte is held at most: a damaged file must not make the decoders' chatter fill the memory, and what
    // comes beyond it is dropped as it is written.
    int into = memfd_create("held-stderr", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (into >= 0 && (ftruncate(into, HeldBytes) != 0 || fcntl(into, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0)) {
        close(into);
        into = -1;
    }
    if (into < 0)
        into = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (into < 0 || real < 0) {
        if (into >= 0)
            close(into);
        if (real >= 0)
            close(real);
        return;
    }
    held = into;
    realStandardError = real;
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        sigaction(FatalSignals[i], &action, &previous[i]);
    dup2(held, STDERR_FILENO);
}

QuietStandardError::~QuietStandardError()
{
    if (--depth > 0 || realStandardError < 0)
        return;
    std::fflush(stderr);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        sigaction(FatalSignals[i], &previous[i], nullptr);
    dup2(realStandardError, STDERR_FILENO);
    close(realStandardError);
    close(held);
    realStandardError = -1;
    held = -1;
}
#endif

} // namespace platform
