#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The one run-time error a failing property, method or cancelled dialog raises. Handlers that arm a trap catch it;
// its text is for debugging only and is never shown or examined.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const std::string& what)
        : std::runtime_error(what)
    {
    }
};

} // namespace platform
