#pragma once

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>

namespace batch {

// The signals that stop a run, removing its temporary files. The program blocks them on its main thread before it
// makes any other, so that Run receives them in its own time.
inline constexpr int StopSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Sets what every run needs of the process's signals, once, on the main thread, before any other thread exists. A
// closed pipe or a full file size limit must fail the write it stops, not end the program: a run then ends in its own
// way, removing its temporary files. The stopping signals are blocked on every thread, to be taken by the run when it
// is ready for them.
void PrepareSignals();

// What ends a run early: a signal to stop (SIGINT, SIGTERM, SIGHUP), which the program blocks on every thread from
// the start so that it arrives here, or standard output going away. Either way no temporary file is left behind; a
// closed output ends the run quietly, as command-line tools do. Also wakes the main thread when a picture is done.
class Stopper {
public:
    enum class Reason { Signal, OutputClosed };

    Stopper();
    ~Stopper();
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;

    void Wake();

    // Waits until woken, a signal or the output closing when `wait`, or only looks; what ends the run, if anything.
    std::optional<Reason> Check(bool wait);

    // Waits until the descriptor has something to read, or its end, or a signal to stop comes (Signal).
    std::optional<Reason> WaitToRead(int fd);

    // Ends the program: every temporary file of the run removed, with 128 and the signal's number as status.
    [[noreturn]] void End(Reason reason);

private:
    // Reads the stop signal waiting on the signal descriptor, if one is: whether there was.
    bool TakeSignal();

    int signalFd_ = -1;
    int wake_ = -1;
    bool watchOutput_ = false;
    int signal_ = 0;
};

// The processors the program may use.
int ProcessorCount();

// The run's last line on standard error: what it did, and in how long.
std::string SummaryLine(std::size_t done, std::size_t skipped, std::size_t failed, double seconds);

} // namespace batch
