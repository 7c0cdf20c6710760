#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace io {

// A new file written beside the one it is to replace, under a name of the program's own (".huetrim-" and letters and
// digits), until it is renamed over that one. It is locked (flock) for as long as it is written, so that a later run
// can tell what a killed run left from what another run is writing. Removed when it goes without having been renamed.
class TemporaryFile {
public:
    // Makes one in the folder with those permissions; nothing if none can be made, with errno set.
    static std::optional<TemporaryFile> Create(int folder, mode_t mode);
    // Or one without a name, which no one can see until it is given its own and which goes with the process however it
    // ends; nothing where the system makes no such file or has been seen unable to name one.
    static std::optional<TemporaryFile> CreateUnnamed(int folder, mode_t mode);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    int Descriptor() const { return fd_; }

    // Closes it, then puts it in place of the file of that name in the same folder; it is then no longer temporary.
    // The errno of the first failure, or 0.
    int CloseAndRenameOver(const std::string& name);

    // Gives a complete file without a name that name in its folder, where no file has it yet, and closes it: the errno
    // of the failure (EEXIST where a file has the name), or 0. Nothing where the system cannot name such a file, which
    // is then left to go.
    std::optional<int> LinkAndClose(const std::string& name);

private:
    TemporaryFile(int folder, int fd, std::string name);

    int folder_;
    int fd_;
    std::string name_;
};

// Removes every temporary file the process is writing and lets no more be made or renamed: for a program about to end
// on a signal, which must leave nothing of the kind behind. It never returns the temporary files' lock, so a worker
// that goes on waits until the program has ended.
void AbandonTemporaryFiles();

// Removes from the folder the temporary files that no process is writing any more: those a run that was killed, or a
// machine that lost its power, left behind. Those another live process is writing are left alone.
void RemoveLeftoverTemporaryFiles(const std::string& folder);

} // namespace io
