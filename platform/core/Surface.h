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

// Where a whole-image pass keeps the positions it has visited: written, row-major as y x width + x, from begin up
// to end. Both are -1 until the pass writes its first position.
struct PassExtent {
    std::int64_t begin = -1;
    std::int64_t end = -1;
};

// The working picture as a whole-image pass sees it. Each position is read in source and its result written in
// target, so that the pass makes its result beside the picture in one sweep; every position visited is written, kept
// or not. Where target and source are the same pixels (written is null) the pass works in place. Otherwise the drawing
// is target over the extent written and source everywhere else, which is how the owner completes it when anything
// else needs it.
struct PassSurface {
    Surface source;
    Surface target;
    PassExtent* written = nullptr;

    bool InPlace() const { return written == nullptr; }
    // The drawing at (x, y) while the pass stands at position `at` (row-major), everything before it written.
    color::ColorValue GetPixel(std::int32_t x, std::int32_t y, std::int64_t at) const
    {
        if (!source.Contains(x, y))
            return color::InvalidColor;
        const std::int64_t position = std::int64_t { y } * source.width + x;
        const bool visited = written && position < at && position >= (written->begin < 0 ? at : written->begin);
        return PixelToColor((visited ? target : source).Row(y)[x]);
    }
    // The result at (x, y): the colour, or where keep is set the pixel as source has it.
    void SetResult(std::int32_t x, std::int32_t y, bool keep, color::ColorValue colour) const
    {
        if (!target.Contains(x, y))
            return;
        target.Row(y)[x] = keep ? source.Row(y)[x] : ColorToPixel(colour);
    }
};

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
