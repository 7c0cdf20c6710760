#include "io/files/ReplaceFile.h"

#include "io/files/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace io {

namespace {

constexpr std::int64_t WritebackBytes = 4 * 1024 * 1024;

// Writes all the bytes from the start on, through short writes; the errno of the first error, such as a full disk or
// a file-size limit, or 0 once they are all written. For a durable write the disk is set writing each few megabytes as
// soon as they are written, so that little is left for the sync at the end.
int WriteAll(int fd, const Contents& contents, Durability durability)
{
    if (contents.writeAt)
        return contents.writeAt(fd);
    std::int64_t done = 0;
    std::int64_t queued = 0;
    int error = 0;
    const bool whole = contents.write([fd, durability, &done, &queued, &error](const char* bytes, std::int64_t length) {
        for (std::int64_t at = 0; at < length;) {
            const ssize_t written = ::pwrite(fd, bytes + at, static_cast<std::size_t>(length - at), done + at);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error = written < 0 ? errno : EIO;
                return false;
            }
            at += written;
        }
        done += length;
        if (durability == Durability::Durable && done - queued >= WritebackBytes) {
            ::sync_file_range(fd, queued, done - queued, SYNC_FILE_RANGE_WRITE);
            queued = done;
        }
        return true;
    });
    if (error != 0)
        return error;
    // The contents stopped of their own: they could not be made, for want of memory.
    if (!whole)
        return ENOMEM;
    return done == contents.length ? 0 : EIO;
}

// errno, or error where it is already set: the first failure is the one to report.
int FirstError(int error)
{
    return error != 0 ? error : errno;
}

// Writes over the file where it is, for a folder that takes no new file. The full length is reserved on the disk
// first, so that a full disk or a file-size limit refuses the write before a byte of the old file is touched. The
// errno of the failure, or 0.
int WriteInPlace(int folder, const std::string& name, const Contents& contents, Durability durability)
{
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat info { };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (const int reserved = ::posix_fallocate(fd, 0, contents.length); reserved != 0) {
        // Where the file system cannot reserve, the C library writes zeros past the old end instead, which must not
        // stay.
        [[maybe_unused]] const int restored = ::ftruncate(fd, info.st_size);
        error = reserved;
    }
    if (error == 0)
        error = WriteAll(fd, contents, durability);
    if (error == 0 && ::ftruncate(fd, contents.length) != 0)
        error = errno;
    if (error == 0 && durability == Durability::Durable && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0)
        error = FirstError(error);
    return error;
}

// The extended attributes of the old file given to the new one: those of users, and the access list (ACL) of a file
// system that keeps one, which the system holds as an attribute of its own. What the system does not let this process
// set is left out. False if the old file has an access list that could not be copied.
bool CopyExtendedAttributes(const std::string& from, int to)
{
    const ssize_t listLength = ::llistxattr(from.c_str(), nullptr, 0);
    if (listLength <= 0)
        return listLength == 0 || errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(listLength), '\0');
    const ssize_t listed = ::llistxattr(from.c_str(), names.data(), names.size());
    if (listed < 0)
        return false;
    names.resize(static_cast<std::size_t>(listed));
    bool accessListCopied = true;
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
        end = std::min(names.find('\0', at), names.size());
        const std::string attribute = names.substr(at, end - at);
        if (attribute.empty())
            continue;
        const ssize_t length = ::lgetxattr(from.c_str(), attribute.c_str(), nullptr, 0);
        std::string value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)), '\0');
        const ssize_t got = length < 0 ? -1 : ::lgetxattr(from.c_str(), attribute.c_str(), value.data(), value.size());
        const bool copied
            = got >= 0 && ::fsetxattr(to, attribute.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
        if (!copied && attribute == "system.posix_acl_access")
            accessListCopied = false;
    }
    return accessListCopied;
}

// Gives the new file what of the old one's owner, group, extended attributes and permissions the system allows, never
// more open than the old file: where the group cannot be kept (a user may only give a file to a group of their own)
// or an access list cannot be copied, the group's permissions are dropped rather than given to another group or
// to everyone the list left out. The owner can be given away only by root; otherwise the file is the writer's own.
void CopyOwnership(int fd, const std::string& oldPath, const struct stat& old)
{
    // Fails as anyone but root, which is normal: the group alone is then asked for.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    const bool accessList = CopyExtendedAttributes(oldPath, fd);
    struct stat now { };
    const bool groupKept = ::fstat(fd, &now) == 0 && now.st_gid == old.st_gid;
    mode_t mode = old.st_mode & 07777;
    if (!groupKept || !accessList)
        mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    if (now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    // Set last: a change of owner clears the set-user and set-group bits, and with an access list the group's
    // permissions are its mask, which the old mode gives as it was.
    [[maybe_unused]] const int changed = ::fchmod(fd, mode);
}

// Writes a new file beside the old one and renames it over it once it is complete (on disk, when durable). Nothing
// when no file can be made in the folder, with errno set; else the errno of the failure, with nothing left behind, or
// 0. The new file is never more open than the old one at any moment: it is made with no more than the old owner's
// permissions, and given the old file's own, owner and attributes only once it is written. A new name gets the
// permissions any new file gets. Other hard links of the old file keep the old contents, as with any replacement by
// rename.
std::optional<int> WriteBeside(const std::string& folderPath, int folder, const std::string& name,
    const Contents& contents, const struct stat* existing, Durability durability)
{
    const mode_t createMode = existing ? existing->st_mode & S_IRWXU : 0666;
    std::optional<TemporaryFile> temporary = TemporaryFile::Create(folder, createMode);
    if (!temporary)
        return std::nullopt;
    const int fd = temporary->Descriptor();
    int error = WriteAll(fd, contents, durability);
    if (error == 0 && existing)
        CopyOwnership(fd, folderPath + '/' + name, *existing);
    if (error == 0 && durability == Durability::Durable && ::fsync(fd) != 0)
        error = errno;
    if (error == 0)
        error = temporary->CloseAndRenameOver(name);
    if (error != 0)
        return error;
    // The rename itself is on the disk once the folder is.
    if (durability == Durability::Durable)
        ::fsync(folder);
    return 0;
}

// A result this long or shorter costs more in the changes to its folder than in its writing.
constexpr std::int64_t SmallResult = 1 << 20;

// Writes a small new file as one without a name and gives it its name once complete (on disk, when durable): one
// change to the folder, where a temporary name and its rename are two, and nothing left behind by a run that is
// killed. The errno of the failure, with nothing left behind (EEXIST where a file of that name has appeared since), or
// 0; nothing where the system makes no such file or cannot name one, for the usual way to be taken.
std::optional<int> WriteUnnamed(int folder, const std::string& name, const Contents& contents, Durability durability)
{
    std::optional<TemporaryFile> file = TemporaryFile::CreateUnnamed(folder, 0666);
    if (!file)
        return std::nullopt;
    int error = WriteAll(file->Descriptor(), contents, durability);
    if (error == 0 && durability == Durability::Durable && ::fsync(file->Descriptor()) != 0)
        error = errno;
    if (error != 0)
        return error;
    const std::optional<int> linked = file->LinkAndClose(name);
    if (linked == 0 && durability == Durability::Durable)
        ::fsync(folder);
    return linked;
}

// The file a path leads to once the links at its end are followed, as its folder and its name there; nothing for a
// loop of links or a name that ends in a slash.
std::optional<std::pair<std::string, std::string>> FinalTarget(std::string path)
{
    for (int links = 0;; ++links) {
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        if (links == 40) {
            errno = ELOOP;
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length == static_cast<ssize_t>(sizeof target))
            errno = ENAMETOOLONG;
        if (length <= 0 || length == static_cast<ssize_t>(sizeof target))
            return std::nullopt;
        const std::string leadsTo(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path = leadsTo.starts_with('/') || slash == std::string::npos ? leadsTo : path.substr(0, slash + 1) + leadsTo;
    }
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        errno = EISDIR;
        return std::nullopt;
    }
    return std::pair { slash == std::string::npos ? std::string(".")
            : slash == 0                          ? std::string("/")
                                                  : path.substr(0, slash),
        std::move(name) };
}

} // namespace

// The contents become the file of exactly that name, replacing one already there only once they are complete,
// or where no new file can be made beside it, in place once their whole length is reserved. A link is followed, and
// the file it leads to replaced.
ReplaceFailure ReplaceFile(const Contents& contents, const std::string& path, Durability durability)
{
    if (path.empty())
        return { ReplaceFailure::Kind::System, ENOENT };
    if (contents.length <= 0)
        return { ReplaceFailure::Kind::OutOfMemory, 0 };
    // Some links lead to a file that has no name to replace, as /dev/stdout to a pipe or a terminal does: refused as
    // what they lead to, not as a name that is not found.
    struct stat followed { };
    if (::stat(path.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode))
        return { S_ISDIR(followed.st_mode) ? ReplaceFailure::Kind::Folder : ReplaceFailure::Kind::NotAFile, 0 };
    const auto target = FinalTarget(path);
    if (!target)
        return { ReplaceFailure::Kind::System, errno };
    const auto& [folderPath, name] = *target;
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return { ReplaceFailure::Kind::System, errno };
    struct stat existing { };
    bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    std::optional<int> error;
    if (!exists && contents.length <= SmallResult) {
        error = WriteUnnamed(folder, name, contents, durability);
        // Made by another since: replaced as any other file is.
        if (error == EEXIST) {
            error.reset();
            exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    ReplaceFailure written;
    // The new file is renamed over the old one, which would put a plain file in place of a folder, a device node or a
    // pipe of that name.
    if (!error && exists && !S_ISREG(existing.st_mode)) {
        written = { S_ISDIR(existing.st_mode) ? ReplaceFailure::Kind::Folder : ReplaceFailure::Kind::NotAFile, 0 };
    } else {
        if (!error) {
            error = WriteBeside(folderPath, folder, name, contents, exists ? &existing : nullptr, durability);
            if (!error)
                error = exists ? WriteInPlace(folder, name, contents, durability) : errno;
        }
        if (*error != 0)
            written = { ReplaceFailure::Kind::System, *error };
    }
    ::close(folder);
    return written;
}

// Reads up to `length` bytes from `offset` on, through short reads, fewer only where the file ends; nothing if a read
// fails, with errno set.
std::optional<std::int64_t> ReadAt(int fd, char* into, std::int64_t length, std::int64_t offset)
{
    std::int64_t got = 0;
    while (got < length) {
        const ssize_t read = ::pread(fd, into + got, static_cast<std::size_t>(length - got), offset + got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

// Writes all the bytes at the offset, through short writes; the errno of a failure, or 0.
int WriteAllAt(int fd, const std::uint8_t* bytes, std::int64_t length, std::int64_t offset)
{
    for (std::int64_t at = 0; at < length;) {
        const ssize_t written = ::pwrite(fd, bytes + at, static_cast<std::size_t>(length - at), offset + at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        at += written;
    }
    return 0;
}

} // namespace io
