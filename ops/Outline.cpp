#include "ops/Outline.h"

#include "ops/ScanLoop.h"
#include "platform/core/Surface.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace ops {

namespace {

// What the stencil needs to know of each pixel, one word per pixel so that the vector loops use them as they are.
using Class = std::uint32_t;
enum : Class {
    InsideBit = 1,
    OutsideBit = 2,
    KeepsAsLeftOrUpperBit = 4, // outside, and not the replacing colour
};

// The classes of eight pixels at once into c; bytes must be usable. colour masks the channels of a pixel, excused is
// the colour the pixels' colours are compared with (ExcusedColour).
[[gnu::always_inline]] inline void ClassifyWords(const detail::ByteBounds::Words& v, const detail::ByteBounds& bytes,
    const detail::ByteBounds::Words& colour, const detail::ByteBounds::Words& excused, detail::ByteBounds::Words& c)
{
    using Words = detail::ByteBounds::Words;
    // Each byte 0xFF where its channel lies within its bounds, 0 where not.
    const auto within = (Words)((detail::ByteBounds::Bytes)v - bytes.low <= bytes.span);
    const auto outside = (Words)((within & colour) == Words {});
    const auto keeps = outside & (Words)((v & colour) != excused);
    c = ((Words)(within == ~Words {}) & (Words {} + Class { InsideBit }))
        | (outside & (Words {} + Class { OutsideBit })) | (keeps & (Words {} + Class { KeepsAsLeftOrUpperBit }));
}

// A replacing value that is no 24-bit colour equals no pixel's colour.
inline std::uint32_t ExcusedColour(color::ColorValue replacing)
{
    return (replacing & ~0x00FFFFFF) == 0 ? static_cast<std::uint32_t>(replacing) : ~0u;
}

[[gnu::always_inline]] inline void ClassifyPixels(const std::uint32_t* row, std::int32_t count,
    const detail::PixelBounds& bounds, color::ColorValue replacing, Class* classes)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t p = row[i];
        const bool outside = bounds.Outside(p);
        const bool keeps = outside & (platform::PixelToColor(p) != replacing);
        classes[i] = static_cast<Class>(bounds.Inside(p) | (outside << 1) | (keeps << 2));
    }
}

[[gnu::target_clones("avx2", "default")]] void ClassifyRow(const std::uint32_t* __restrict row, std::int32_t count,
    const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, color::ColorValue replacing,
    Class* __restrict classes)
{
    std::int32_t i = 0;
    if (bytes.usable) {
        using Words = detail::ByteBounds::Words;
        const Words colour = Words {} + 0x00FFFFFFu;
        const Words excused = Words {} + ExcusedColour(replacing);
        for (; i + 8 <= count; i += 8) {
            Words v, c;
            std::memcpy(&v, row + i, sizeof v);
            ClassifyWords(v, bytes, colour, excused, c);
            std::memcpy(classes + i, &c, sizeof c);
        }
    }
    ClassifyPixels(row + i, count - i, bounds, replacing, classes + i);
}

// The stencil form of the outline, on the classes of the centre row and of the rows above and below. It needs no
// reading back of its own writes: a left or upper neighbour painted earlier holds the replacing colour and is excused,
// and since only a pixel inside the bounds is painted, its colour from before would not have kept the centre either.
// That holds only while a painted pixel reads back as exactly the replacing colour, so the caller keeps other values
// to the pixel-by-pixel action.
//
// centre[-1] and centre[count] must be readable. Where the upper or lower neighbour is not tested, the caller passes
// the centre's classes in its place: a centre that can be painted is inside the bounds, so it never keeps itself.
[[gnu::always_inline]] inline void OutlinePixels(const std::uint32_t* source, std::uint32_t* target,
    const Class* centre, const Class* above, const Class* below, std::int32_t count, std::uint32_t pixel)
{
    for (std::int32_t i = 0; i < count; ++i) {
        // Painted when inside and kept by no neighbour.
        const unsigned facts = (centre[i] & InsideBit) | ((centre[i - 1] | above[i]) & KeepsAsLeftOrUpperBit)
            | ((centre[i + 1] | below[i]) & OutsideBit);
        const std::uint32_t p = source[i];
        target[i] = facts == InsideBit ? pixel : p;
    }
}

// Eight pixels of the stencil: each stays its own unless it is inside and kept by no neighbour. down is the row
// below's classes, which the caller may have just made.
template<bool Stream>
[[gnu::always_inline]] inline void StencilWords(const std::uint32_t* source, std::uint32_t* target, const Class* centre,
    const Class* above, const detail::ByteBounds::Words& down, const detail::ByteBounds::Words& fill)
{
    using Words = detail::ByteBounds::Words;
    const Words inside = Words {} + Class { InsideBit };
    const Words outside = Words {} + Class { OutsideBit };
    const Words keeps = Words {} + Class { KeepsAsLeftOrUpperBit };
    Words c, left, right, up, v;
    std::memcpy(&c, centre, sizeof c);
    std::memcpy(&left, centre - 1, sizeof left);
    std::memcpy(&right, centre + 1, sizeof right);
    std::memcpy(&up, above, sizeof up);
    std::memcpy(&v, source, sizeof v);
    const Words facts = (c & inside) | ((left | up) & keeps) | ((right | down) & outside);
    const auto paint = (Words)(facts == inside);
    detail::StoreWords<Stream>(target, (v & ~paint) | (fill & paint));
}

// Eight pixels at a time, each choosing between the replacing pixel and its own.
template<bool Stream>
[[gnu::always_inline]] inline void OutlineVectors(const std::uint32_t* source, std::uint32_t* target,
    const Class* centre, const Class* above, const Class* below, std::int32_t count, std::uint32_t pixel)
{
    using Words = detail::ByteBounds::Words;
    std::int32_t i = Stream ? detail::PixelsBeforeAlignment(target, count) : 0;
    OutlinePixels(source, target, centre, above, below, i, pixel);
    const Words fill = Words {} + pixel;
    for (; i + 8 <= count; i += 8) {
        Words down;
        std::memcpy(&down, below + i, sizeof down);
        StencilWords<Stream>(source + i, target + i, centre + i, above + i, down, fill);
    }
    if (Stream)
        _mm_sfence();
    OutlinePixels(source + i, target + i, centre + i, above + i, below + i, count - i, pixel);
}

[[gnu::target_clones("avx2", "default")]] void OutlineRun(const std::uint32_t* source, std::uint32_t* target,
    const Class* __restrict centre, const Class* __restrict above, const Class* __restrict below, std::int32_t count,
    std::uint32_t pixel, bool stream)
{
    if (stream)
        OutlineVectors<true>(source, target, centre, above, below, count, pixel);
    else
        OutlineVectors<false>(source, target, centre, above, below, count, pixel);
}

// The stencil on a row while the row below is classified in the same sweep, so that each pixel of the picture is
// read once from memory: every eight pixels of the row below are classified, kept for the next row and used at once
// as the lower neighbours. bytes must be usable.
template<bool Stream>
[[gnu::always_inline]] inline void OutlineAndClassifyVectors(const std::uint32_t* source, const std::uint32_t* next,
    std::uint32_t* target, const Class* centre, const Class* above, Class* below, std::int32_t count,
    std::uint32_t pixel, const detail::PixelBounds& bounds, const detail::ByteBounds& bytes,
    color::ColorValue replacing)
{
    using Words = detail::ByteBounds::Words;
    std::int32_t i = Stream ? detail::PixelsBeforeAlignment(target, count) : 0;
    ClassifyPixels(next, i, bounds, replacing, below);
    OutlinePixels(source, target, centre, above, below, i, pixel);
    const Words fill = Words {} + pixel;
    const Words colour = Words {} + 0x00FFFFFFu;
    const Words excused = Words {} + ExcusedColour(replacing);
    for (; i + 8 <= count; i += 8) {
        Words n, down;
        std::memcpy(&n, next + i, sizeof n);
        ClassifyWords(n, bytes, colour, excused, down);
        std::memcpy(below + i, &down, sizeof down);
        StencilWords<Stream>(source + i, target + i, centre + i, above + i, down, fill);
    }
    if (Stream)
        _mm_sfence();
    ClassifyPixels(next + i, count - i, bounds, replacing, below + i);
    OutlinePixels(source + i, target + i, centre + i, above + i, below + i, count - i, pixel);
}

[[gnu::target_clones("avx2", "default")]] void OutlineAndClassifyRun(const std::uint32_t* source,
    const std::uint32_t* next, std::uint32_t* target, const Class* __restrict centre, const Class* __restrict above,
    Class* __restrict below, std::int32_t count, std::uint32_t pixel, const detail::PixelBounds& bounds,
    const detail::ByteBounds& bytes, color::ColorValue replacing, bool stream)
{
    if (stream)
        OutlineAndClassifyVectors<true>(
            source, next, target, centre, above, below, count, pixel, bounds, bytes, replacing);
    else
        OutlineAndClassifyVectors<false>(
            source, next, target, centre, above, below, count, pixel, bounds, bytes, replacing);
}

// The classes of the last three rows asked for, so that each row is classified once although the stencil reads it as
// the row below, the centre and the row above. Classes from before a row was painted stay right for it: a painted pixel
// was inside, so its old colour kept nothing as a left or upper neighbour, and as the replacing colour it is excused.
// Anything run by a yield may have changed the picture, the tolerance or the surface itself, so the classes are dropped
// whenever events ran.
class RowClasses {
public:
    // The classes of rows y - 1 (if wanted), y and y + 1 (if wanted); a row not wanted gives the centre's. Where
    // unclassified is given and row y + 1 is wanted but not yet classified, its classes are left for the caller to
    // fill, whole, before the next Fetch, and unclassified points to them; otherwise it is set to null.
    void Fetch(const platform::Surface& surface, std::int32_t y, bool above, bool below,
        const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, color::ColorValue replacing,
        const Class* (&rows)[3], Class** unclassified = nullptr)
    {
        const std::uint64_t generation = platform::EventGeneration();
        if (generation != classifiedAt) {
            for (Slot& slot : slots)
                slot.y = -1;
            classifiedAt = generation;
        }
        const std::int32_t wanted[3] = { above ? y - 1 : y, y, below ? y + 1 : y };
        if (unclassified)
            *unclassified = nullptr;
        for (int k = 0; k < 3; ++k)
            rows[k] = Classes(
                surface, wanted[k], wanted, bounds, bytes, replacing, k == 2 && below ? unclassified : nullptr);
    }

private:
    struct Slot {
        std::int32_t y = -1;
        std::vector<Class> classes;
    };

    const Class* Classes(const platform::Surface& surface, std::int32_t y, const std::int32_t (&wanted)[3],
        const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, color::ColorValue replacing,
        Class** unclassified)
    {
        for (Slot& s : slots)
            if (s.y == y)
                return s.classes.data();
        Slot* free = &slots[0];
        for (Slot& s : slots)
            if (std::find(std::begin(wanted), std::end(wanted), s.y) == std::end(wanted))
                free = &s;
        free->y = y;
        free->classes.resize(static_cast<std::size_t>(surface.width));
        if (unclassified)
            *unclassified = free->classes.data();
        else
            ClassifyRow(surface.Row(y), surface.width, bounds, bytes, replacing, free->classes.data());
        return free->classes.data();
    }

    Slot slots[3];
    std::uint64_t classifiedAt = 0;
};

// The outline of one position, read in the order the pixel-by-pixel loop reads it; its result is written whether or
// not it is painted.
void OutlinePixel(const platform::PassSurface& pass, std::int32_t x, std::int32_t y, std::int32_t lastColumn,
    std::int32_t lastRow, color::ToleranceState& tolerance, color::ColorValue& Color, color::ColorValue replacing)
{
    const std::int64_t at = detail::PassPosition(pass.source, x, y);
    const auto read = [&](std::int32_t px, std::int32_t py) { return pass.GetPixel(px, py, at); };
    Color = read(x, y);
    tolerance.GetRGB(Color);
    if (!tolerance.CheckTolerance(true)) {
        pass.SetResult(x, y, true, replacing);
        return;
    }
    bool paint = true;
    if (x > 0) {
        Color = read(x - 1, y);
        tolerance.GetRGB(Color);
        const bool outside = tolerance.CheckTolerance(false);
        if (outside && read(x - 1, y) != replacing)
            paint = false;
    }
    if (std::int64_t { x } < std::int64_t { lastColumn } - 1) {
        Color = read(x + 1, y);
        tolerance.GetRGB(Color);
        if (tolerance.CheckTolerance(false))
            paint = false;
    }
    if (y > 0) {
        Color = read(x, y - 1);
        tolerance.GetRGB(Color);
        const bool outside = tolerance.CheckTolerance(false);
        if (outside && read(x, y - 1) != replacing)
            paint = false;
    }
    if (std::int64_t { y } < std::int64_t { lastRow } - 1) {
        Color = read(x, y + 1);
        tolerance.GetRGB(Color);
        if (tolerance.CheckTolerance(false))
            paint = false;
    }
    pass.SetResult(x, y, !paint, replacing);
}

} // namespace

ScanEnd OutlineImage(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow)
{
    // A value that is no 24-bit colour reads back as another once painted, which the stencil cannot follow; the window
    // never passes one, and such a scan goes pixel by pixel throughout.
    const bool stencil = replacing == platform::PixelToColor(platform::ColorToPixel(replacing));
    const std::int64_t lastNeighbourColumn = std::int64_t { lastColumn } - 1;
    const std::int64_t lastNeighbourRow = std::int64_t { lastRow } - 1;
    const std::uint32_t pixel = platform::ColorToPixel(replacing);
    RowClasses classes;
    const auto visit = [&](const platform::PassSurface& pass, std::int32_t y, std::int32_t first, std::int32_t last) {
        // Every row is classified as source has it, which for the rows visited is before this pass painted them.
        const platform::Surface& surface = pass.source;
        // The stencil takes the positions whose four neighbours are all tested and all on the surface, short of the
        // run's last position, whose reads Color and the channels must show at the next yield.
        const bool belowTested = y < lastNeighbourRow;
        if (stencil && y < surface.height && (!belowTested || y + 1 < surface.height)) {
            const std::int32_t from = std::max(first, 1);
            const auto end = static_cast<std::int32_t>(
                std::min({ std::int64_t { last }, lastNeighbourColumn, std::int64_t { surface.width } - 1 }));
            if (from < end) {
                for (; first < from; ++first)
                    OutlinePixel(pass, first, y, lastColumn, lastRow, tolerance, Color, replacing);
                const detail::PixelBounds bounds(tolerance);
                const detail::ByteBounds bytes(tolerance);
                const Class* rows[3];
                Class* below = nullptr;
                classes.Fetch(
                    surface, y, y > 0, belowTested, bounds, bytes, replacing, rows, bytes.usable ? &below : nullptr);
                if (below) {
                    // The row below is classified where the stencil goes in the same sweep, and apart beside it.
                    const std::uint32_t* next = surface.Row(y + 1);
                    ClassifyRow(next, from, bounds, bytes, replacing, below);
                    ClassifyRow(next + end, surface.width - end, bounds, bytes, replacing, below + end);
                    OutlineAndClassifyRun(surface.Row(y) + from, next + from, pass.target.Row(y) + from, rows[1] + from,
                        rows[0] + from, below + from, end - from, pixel, bounds, bytes, replacing,
                        detail::StreamsResult(pass));
                } else
                    OutlineRun(surface.Row(y) + from, pass.target.Row(y) + from, rows[1] + from, rows[0] + from,
                        rows[2] + from, end - from, pixel, detail::StreamsResult(pass));
                first = end;
            }
        }
        for (std::int32_t x = first;; ++x) {
            OutlinePixel(pass, x, y, lastColumn, lastRow, tolerance, Color, replacing);
            if (x == last)
                break;
        }
    };
    return detail::RunScan(host, lastColumn, lastRow, true, visit);
}

} // namespace ops
