#pragma once

#include <cstdint>

namespace color {

// A colour laid out 0x00BBGGRR, red in the lowest byte. -1 is the invalid colour a read outside a surface gives.
using ColorValue = std::int32_t;

constexpr ColorValue InvalidColor = -1;

struct Channels {
    std::int32_t red;
    std::int32_t green;
    std::int32_t blue;
};

// Truncating division rather than a byte mask: negative values must split into negative or zero channels, so that
// -1 gives red -1, green 0, blue 0 and never matches a real colour.
constexpr Channels SplitColor(ColorValue c)
{
    const std::int32_t blue = c / 65536;
    const std::int32_t rest = c - blue * 65536;
    const std::int32_t green = rest / 256;
    return { rest - green * 256, green, blue };
}

constexpr ColorValue RGB(int red, int green, int blue)
{
    return red | (green << 8) | (blue << 16);
}

} // namespace color
