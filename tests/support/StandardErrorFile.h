#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace testsupport {

// Points this process's standard error at a file for the test's length, and reads back what reached it.
class StandardErrorFile {
public:
    StandardErrorFile()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorFile()
    {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    std::string Text() const
    {
        std::fflush(stderr);
        std::string text;
        char buffer[256];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
            if (n <= 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

} // namespace testsupport
