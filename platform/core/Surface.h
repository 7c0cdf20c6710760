#pragma once

#include "color/Color.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform {

static_assert(std::endian::native == std::endian::little, "pixels are stored as bytes R, G, B, A");

// A drawing surface as pixel access sees it: rows of 32-bit pixels whose bytes are R, G, B and alpha (straight, not
// premultiplied), so a pixel read as a little-endian word is the colour value 0x00BBGGRR with the alpha in the top
// byte (Qt's RGBA8888 layout, and RGBX8888 for a picture that is opaque throughout, whose alpha is always 0xFF). The
// surface does not own its pixels; whoever hands it out keeps them alive and fetches a fresh one after yielding.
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
constexpr std::uint32_t AlphaBits = 0xFF000000u;
constexpr std::uint32_t ColourBits = 0x00FFFFFFu;

// A wholly transparent pixel shows no colour: operations never match, recolour, count or pick it.
constexpr bool IsTransparent(std::uint32_t p)
{
    return (p & AlphaBits) == 0;
}

// The pixel with its colour replaced and its alpha kept, as every operation writes: a recoloured sprite keeps its
// shape and its soft edges.
constexpr std::uint32_t Recoloured(std::uint32_t p, color::ColorValue c)
{
    return (p & AlphaBits) | (static_cast<std::uint32_t>(c) & ColourBits);
}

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

// Whether the pixel is wholly transparent; outside the surface there is no pixel, and nothing transparent.
inline bool IsTransparentAt(const Surface& surface, std::int32_t x, std::int32_t y)
{
    return surface.Contains(x, y) && IsTransparent(surface.Row(y)[x]);
}

// Sets the colour, keeping the pixel's alpha. Outside the surface nothing is written. The result (the colour set, or
// -1) is never read by the program.
inline color::ColorValue SetPixel(const Surface& surface, std::int32_t x, std::int32_t y, color::ColorValue colour)
{
    if (!surface.Contains(x, y))
        return color::InvalidColor;
    surface.Row(y)[x] = Recoloured(surface.Row(y)[x], colour);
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
    // The drawing's pixel at (x, y), on the surface, while the pass stands at position `at` (row-major), everything
    // before it written.
    std::uint32_t Word(std::int32_t x, std::int32_t y, std::int64_t at) const
    {
        const std::int64_t position = std::int64_t { y } * source.width + x;
        const bool visited = written && position < at && position >= (written->begin < 0 ? at : written->begin);
        return (visited ? target : source).Row(y)[x];
    }
    // The drawing's colour at (x, y) at that point of the pass, or -1 off the surface.
    color::ColorValue GetPixel(std::int32_t x, std::int32_t y, std::int64_t at) const
    {
        return source.Contains(x, y) ? PixelToColor(Word(x, y, at)) : color::InvalidColor;
    }
    // Whether the drawing's pixel at (x, y) is wholly transparent at that point of the pass.
    bool Transparent(std::int32_t x, std::int32_t y, std::int64_t at) const
    {
        return source.Contains(x, y) && IsTransparent(Word(x, y, at));
    }
    // The result at (x, y): the pixel recoloured, its alpha kept, or where keep is set the pixel as source has it.
    void SetResult(std::int32_t x, std::int32_t y, bool keep, color::ColorValue colour) const
    {
        if (!target.Contains(x, y))
            return;
        const std::uint32_t p = source.Row(y)[x];
        target.Row(y)[x] = keep ? p : Recoloured(p, colour);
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

// The picture's pixel shown at (x, y) of the drawing, or null where the drawing shows none: outside it, or its bare
// background.
inline const std::uint32_t* ShownPixel(const ZoomedSurface& surface, std::int32_t x, std::int32_t y)
{
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(surface.width)
        || static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(surface.height))
        return nullptr;
    const Surface& s = surface.stretched;
    if (s.bits && x < surface.paintedWidth && y < surface.paintedHeight && s.width > 0 && s.height > 0) {
        const auto sx = static_cast<std::int32_t>(
            (2 * static_cast<std::int64_t>(x) + 1) * s.width / (2 * static_cast<std::int64_t>(surface.paintedWidth)));
        const auto sy = static_cast<std::int32_t>(
            (2 * static_cast<std::int64_t>(y) + 1) * s.height / (2 * static_cast<std::int64_t>(surface.paintedHeight)));
        return s.Row(sy) + sx;
    }
    if (surface.picture.Contains(x, y))
        return surface.picture.Row(y) + x;
    return nullptr;
}

inline color::ColorValue GetPixel(const ZoomedSurface& surface, std::int32_t x, std::int32_t y)
{
    if (const std::uint32_t* p = ShownPixel(surface, x, y))
        return PixelToColor(*p);
    const bool inside = static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(surface.width)
        && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(surface.height);
    return inside ? surface.background : color::InvalidColor;
}

// Whether the drawing shows a wholly transparent pixel of its picture at (x, y), whose colour nobody sees.
inline bool IsTransparentAt(const ZoomedSurface& surface, std::int32_t x, std::int32_t y)
{
    const std::uint32_t* p = ShownPixel(surface, x, y);
    return p && IsTransparent(*p);
}

} // namespace platform
