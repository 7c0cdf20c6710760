#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <variant>

namespace io {

// Why a picture could not be read or written, in words a user can act on.
enum class Reason {
    NotFound, // no such file, or a folder on its path is missing
    Folder, // the name is a folder's
    NotAFile, // a pipe, a device or a socket, which is never opened as a picture
    PermissionDenied,
    NotAPicture, // of no type the program reads
    Damaged, // of a type it reads, but not readable as one
    TooLarge, // beyond what one picture may take; the detail says how large and what the limit is
    OutOfMemory, // within the limit, but the memory left does not hold it
    System, // the system's own reason, such as a full disk, is the detail
    CannotHold, // the type written cannot hold this picture; the detail says why, in a sentence
};

struct Failure {
    Reason reason = Reason::Damaged;
    QString detail; // for TooLarge and System

    // One line, lower case but for the system's own words: "not found", "too large: 600 x 400000 pixels, ...".
    QString Text() const;

    // The failure of a system call from its errno: the missing file, folder and permission as such, the rest in the
    // system's own words.
    static Failure FromErrno(int error);
    static Failure SystemError(int error); // always in the system's words (strerror)
    static Failure PictureTooLarge(QSize size);
    static Failure FileTooLarge(qint64 length);
};

// A value, or the failure that kept it from being made.
template<typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::move(value))
    {
    }
    Result(Failure failure)
        : state_(std::move(failure))
    {
    }

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    T value_or(T otherwise) const& { return has_value() ? **this : std::move(otherwise); }
    T value_or(T otherwise) && { return has_value() ? std::move(**this) : std::move(otherwise); }
    // Only when there is no value.
    const Failure& failure() const { return std::get<1>(state_); }

    // For callers that need only whether there is a value.
    operator std::optional<T>() const& { return has_value() ? std::optional<T>(**this) : std::nullopt; }
    operator std::optional<T>() && { return has_value() ? std::optional<T>(std::move(**this)) : std::nullopt; }

private:
    std::variant<T, Failure> state_;
};

// Done, or the failure that kept it from being done.
template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : failure_(std::move(failure))
    {
    }

    bool has_value() const { return !failure_; }
    explicit operator bool() const { return has_value(); }
    // Only when it failed.
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

} // namespace io
