/*
 * Lets a run stop in its own time when a signal comes or standard output goes away, and words its
 * summary. PrepareSignals blocks the stopping signals, which a Stopper then reads from a
 * descriptor like ordinary input. Check polls that descriptor together with an event counter,
 * raised by Wake, and the output. The Reason it gives is what End takes to choose the exit status.
 */
#include "batch/Stopping.h"

#include "io/files/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace batch {

void PrepareSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int s : StopSignals)
        sigaddset(&stopping, s);
    ::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
}

Stopper::Stopper()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int s : StopSignals)
        sigaddset(&stopping, s);
    // A signal descriptor only yields signals that are blocked; one left unblocked would take its
    // usual action instead.
    signalFd_ = ::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a descriptor of its own, the signals take their usual course, on every thread made after.
    if (signalFd_ < 0)
        ::pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct stat out { };
    // Only a pipe or a socket has another end that can close, so a file or a terminal is not
    // watched.
    watchOutput_ = ::fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
}

Stopper::~Stopper()
{
    if (signalFd_ >= 0)
        ::close(signalFd_);
    if (wake_ >= 0)
        ::close(wake_);
}

void Stopper::Wake()
{
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }
}

bool Stopper::TakeSignal()
{
    signalfd_siginfo info {};
    // The descriptor does not block, so with no signal waiting the read fails at once and this
    // returns false.
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return false;
    signal_ = static_cast<int>(info.ssi_signo);
    return true;
}

std::optional<Stopper::Reason> Stopper::Check(bool wait)
{
    // poll passes over a negative descriptor, and reports POLLERR and POLLHUP without being asked,
    // so the output needs no events of its own.
    pollfd fds[3] = { { signalFd_, POLLIN, 0 }, { wake_, POLLIN, 0 }, { watchOutput_ ? STDOUT_FILENO : -1, 0, 0 } };
    // Without a wake-up descriptor, a look every few milliseconds.
    const int timeout = !wait ? 0 : wake_ >= 0 ? -1 : 5;
    if (::poll(fds, 3, timeout) <= 0)
        return std::nullopt;
    if ((fds[0].revents & POLLIN) && TakeSignal())
        return Reason::Signal;
    if (fds[2].revents & (POLLERR | POLLHUP))
        return Reason::OutputClosed;
    // Reading sets the counter back to zero: three wakes before a look count as one, and the next
    // wait sleeps again.
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
    }
    return std::nullopt;
}

std::optional<Stopper::Reason> Stopper::WaitToRead(int fd)
{
    for (;;) {
        pollfd fds[2] = { { signalFd_, POLLIN, 0 }, { fd, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // The read then says what is wrong.
            return std::nullopt;
        }
        if ((fds[0].revents & POLLIN) && TakeSignal())
            return Reason::Signal;
        // A hang-up or an error counts too, so that the caller's read meets it.
        if (fds[1].revents != 0)
            return std::nullopt;
    }
}

void Stopper::End(Reason reason)
{
    // _exit runs no destructors, so the files must go first. SIGINT, 2, gives status 130; a closed
    // output, as SIGPIPE, 13, gives 141.
    io::AbandonTemporaryFiles();
    ::_exit(128 + (reason == Reason::Signal ? signal_ : SIGPIPE));
}

int ProcessorCount()
{
    // The affinity mask may hold fewer processors than the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string SummaryLine(std::size_t done, std::size_t skipped, std::size_t failed, double seconds)
{
    // Tenths of a second whatever the locale, as Qt's own formatting of numbers gives them.
    char tenths[64];
    // to_chars writes no terminating null, hence the string made from both ends: 12.34 becomes
    // 12.3.
    const auto [end, error] = std::to_chars(tenths, tenths + sizeof tenths, seconds, std::chars_format::fixed, 1);
    const std::string time = error == std::errc() ? std::string(tenths, end) : std::string("?");
    return "huetrim-batch: " + std::to_string(done) + " done, " + std::to_string(skipped) + " skipped, "
        + std::to_string(failed) + " failed in " + time + " s\n";
}

} // namespace batch
