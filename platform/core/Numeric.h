#pragma once

#include "platform/core/RuntimeError.h"

#include <cmath>
#include <cstdint>

namespace platform {

// A measure becomes an integer by rounding to the nearest, ties to the even neighbour (the default FE_TONEAREST mode
// of nearbyint), with an overflow error outside the target's range.
inline std::int32_t CLng(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw RuntimeError("Overflow");
    return static_cast<std::int32_t>(r);
}

inline std::int16_t CInt(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= -32768.0 && r <= 32767.0))
        throw RuntimeError("Overflow");
    return static_cast<std::int16_t>(r);
}

} // namespace platform
