#pragma once

namespace platform {

// While one lives, whatever the process writes to its standard error is held back, and dropped when it ends. Picture
// decoders print warnings about damaged data there, some through Qt and some on their own; the window reports a
// failed read by its message box alone. A crash stays visible: a fatal signal puts standard error back and lets what
// was held through before the crash runs its course. Builds with sanitizers hold nothing, so that their reports are
// never held. Nested ones act as one.
// It changes what the whole process's standard error is, so it is the window's alone, for its user-interface thread
// (the process's main thread): made on any other thread it throws std::logic_error and holds nothing.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
};

} // namespace platform
