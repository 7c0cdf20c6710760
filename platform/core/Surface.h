#pragma once

#include "color/Color.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform {

static_assert(std::endian::native == std::endian::little, "pixels are stored as bytes R, G, B, X");

// A drawing surface as pixel access sees it: rows of 32-bit pixels whose bytes are R, G, B, 0xFF, so a pixel read as
// a little-endian word is the colour value 0x00BBGGRR with 0xFF in the top byte (Qt's RGBX8888 layout). The surface
// does not own its pixels; whoever hands it out keeps them alive and fetches a fresh one after yielding.
struct Surface {
    std::uint32_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0; // in pixels

    std::uint32_t* Row(std::int32_t y) const { return bits + y * stride; }
    bool Contains(std::int32_t x, std::int32_t y) const
    {
        return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(width)
            && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(height);
    }
};

constexpr std::uint32_t OpaqueBits = 0xFF000000u;

constexpr color::ColorValue PixelToColor(std::uint32_t p)
{
    return static_cast<color::ColorValue>(p & 0x00FFFFFFu);
}
constexpr std::uint32_t ColorToPixel(color::ColorValue c)
{
    return (static_cast<std::uint32_t>(c) & 0x00FFFFFFu) | OpaqueBits;
}

// The colour now on the surface, or -1 outside it.
inline color::ColorValue GetPixel(const Surface& surface, std::int32_t x, std::int32_t y)
{
    if (!surface.Contains(x, y))
        return color::InvalidColor;
    return PixelToColor(surface.Row(y)[x]);
}

// Outside the surface nothing is written. The result (the colour set, or -1) is never read by the program.
inline color::ColorValue SetPixel(const Surface& surface, std::int32_t x, std::int32_t y, color::ColorValue colour)
{
    if (!surface.Contains(x, y))
        return color::InvalidColor;
    surface.Row(y)[x] = ColorToPixel(colour);
    return PixelToColor(ColorToPixel(colour));
}

// The drawing of a display picture box: its own picture at 1:1 over the background, with at most one picture
// stretched over a rectangle at the origin on top. Reads sample the stretched picture at pixel centres, exactly as the
// box paints it, so a colour picked off the screen is the colour shown there.
struct ZoomedSurface {
    Surface picture; // the box's Picture, drawn at 1:1
    Surface stretched; // the picture of the last PaintPicture, or empty
    std::int32_t paintedWidth = 0;
    std::int32_t paintedHeight = 0;
    std::int32_t width = 0; // the surface's own size in pixels
    std::int32_t height = 0;
    color::ColorValue background = 0x00FFFFFF;
};

inline color::ColorValue GetPixel(const ZoomedSurface& surface, std::int32_t x, std::int32_t y)
{
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(surface.width)
        || static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(surface.height))
        return color::InvalidColor;
    const Surface& s = surface.stretched;
    if (s.bits && x < surface.paintedWidth && y < surface.paintedHeight && s.width > 0 && s.height > 0) {
        const auto sx = static_cast<std::int32_t>(
            (2 * static_cast<std::int64_t>(x) + 1) * s.width / (2 * static_cast<std::int64_t>(surface.paintedWidth)));
        const auto sy = static_cast<std::int32_t>(
            (2 * static_cast<std::int64_t>(y) + 1) * s.height / (2 * static_cast<std::int64_t>(surface.paintedHeight)));
        return PixelToColor(s.Row(sy)[sx]);
    }
    if (surface.picture.Contains(x, y))
        return PixelToColor(surface.picture.Row(y)[x]);
    return surface.background;
}

} // namespace platform
