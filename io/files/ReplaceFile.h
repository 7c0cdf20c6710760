#pragma once

#include "io/codecs/BmpRows.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace io {

// When a write is done. Durable: once the file is on the disk, so that it outlasts a crash or a power cut straight
// after, as a save in the window promises. Deferred: once the system holds the file, which it writes out to the disk in
// its own time, as a command-line tool's outputs are; a crash before then may lose the new file, but never shows
// one half written in place of the old, and a batch simply runs again. Either way the new file replaces the old one by
// a single rename, so no one ever sees it half written.
enum class Durability { Durable, Deferred };

// What a file is to hold: its length, known before a byte is written, and what hands its bytes to a sink in order.
struct Contents {
    std::int64_t length = 0;
    std::function<bool(const ByteSink&)> write;
    // Or, where the bytes are made in parts on several threads, what writes them all at their places in the file:
    // the errno of the first failure, or 0.
    std::function<int(int fd)> writeAt = {};
};

// Why a file could not be replaced: none, the system's reason (error), a folder or something else than a regular
// file of that name, or contents that could not be made.
struct ReplaceFailure {
    enum class Kind { None, System, Folder, NotAFile, OutOfMemory } kind = Kind::None;
    int error = 0;

    explicit operator bool() const { return kind != Kind::None; }
};

// The contents become the file of exactly that name (its bytes), replacing one already there only once they are
// complete, or where no new file can be made beside it, in place once their whole length is reserved. A link is
// followed, and the file it leads to replaced. A folder, device or pipe of that name is never replaced. The new file is
// never more open than the old one at any moment, and takes the old file's permissions, owner, group and extended
// attributes as far as the system allows; a new name gets the permissions the umask leaves.
ReplaceFailure ReplaceFile(const Contents& contents, const std::string& path, Durability durability);

// Reads up to `length` bytes from `offset` on, through short reads, fewer only where the file ends; nothing if a read
// fails, with errno set.
std::optional<std::int64_t> ReadAt(int fd, char* into, std::int64_t length, std::int64_t offset);

// Writes all the bytes at the offset, through short writes; the errno of a failure, or 0.
int WriteAllAt(int fd, const std::uint8_t* bytes, std::int64_t length, std::int64_t offset);

} // namespace io
