#include "ops/Outline.h"

#include "ops/OutlineBits.h"
#include "ops/ScanLoop.h"
#include "platform/core/Surface.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace ops {

namespace {

// A value that is no 24-bit colour equals no pixel's colour.
inline std::uint32_t ExcusedColour(color::ColorValue replacing)
{
    return (replacing & ~0x00FFFFFF) == 0 ? static_cast<std::uint32_t>(replacing) : ~0u;
}

// The classes of a row pixel by pixel, for bounds that the byte test cannot take.
void ClassifyPixels(const std::uint32_t* row, std::int32_t width, const detail::PixelBounds& bounds,
    color::ColorValue replacing, const detail::ClassBits& bits)
{
    for (std::int32_t k = 0; k * 64 < width; ++k) {
        std::uint64_t inside = 0, outside = 0, keeps = 0;
        for (std::int32_t i = 0; i < 64 && k * 64 + i < width; ++i) {
            const std::uint32_t p = row[k * 64 + i];
            const bool out = bounds.Apart(p);
            const bool excused = !platform::IsTransparent(p) && platform::PixelToColor(p) == replacing;
            inside |= std::uint64_t { bounds.Inside(p) } << i;
            outside |= std::uint64_t { out } << i;
            keeps |= std::uint64_t { out && !excused } << i;
        }
        bits.inside[k] = inside;
        bits.outside[k] = outside;
        bits.keeps[k] = keeps;
        bits.full[k] = 1;
        bits.copied[k] = 0;
    }
}

const detail::OutlineKernel* chosenKernel = nullptr;

// The classes of the last three rows asked for, so that each row is classified once although the stencil reads it as
// the row below, the centre and the row above. Classes from before a row was painted stay right for it: a painted pixel
// was inside, so its old colour kept nothing as a left or upper neighbour, and as the replacing colour it is excused.
// Anything run by a yield may have changed the picture, the tolerance or the surface itself, so the classes are dropped
// whenever events ran. How the classes pass from row to row is told above SweepAs in OutlineBits.h.
class RowClasses {
public:
    // The classes of rows y - 1 (if wanted), y and y + 1 (if wanted); a row not wanted gives the centre's. Where
    // unclassified is given and row y + 1 is wanted but not yet classified, its classes are left for the caller to
    // fill, whole, before the next Fetch, and unclassified is set; otherwise it is cleared.
    template<class Classify>
    void Fetch(const platform::Surface& surface, std::int32_t y, bool above, bool below, const Classify& classify,
        detail::ClassBits (&rows)[3], bool* unclassified = nullptr)
    {
        const std::uint64_t generation = platform::EventGeneration();
        if (generation != classifiedAt) {
            for (Slot& slot : slots)
                slot.y = -1;
            classifiedAt = generation;
        }
        const std::int32_t wanted[3] = { above ? y - 1 : y, y, below ? y + 1 : y };
        if (unclassified)
            *unclassified = false;
        for (int k = 0; k < 3; ++k)
            rows[k] = Classes(surface, wanted[k], wanted, classify, k == 2 && below ? unclassified : nullptr);
    }

private:
    struct Slot {
        std::int32_t y = -1;
        std::int32_t width = -1;
        std::vector<std::uint64_t> words;
        std::vector<std::uint8_t> full;
        std::vector<std::uint8_t> copied;
        detail::ClassBits bits;
    };

    template<class Classify>
    detail::ClassBits Classes(const platform::Surface& surface, std::int32_t y, const std::int32_t (&wanted)[3],
        const Classify& classify, bool* unclassified)
    {
        for (Slot& s : slots)
            if (s.y == y)
                return s.bits;
        Slot* free = &slots[0];
        for (Slot& s : slots)
            if (std::find(std::begin(wanted), std::end(wanted), s.y) == std::end(wanted))
                free = &s;
        free->y = y;
        if (free->width != surface.width) {
            // Each class's words with a zero word before and after them.
            const auto words = static_cast<std::size_t>((surface.width + 63) / 64) + 2;
            free->width = surface.width;
            free->words.assign(3 * words, 0);
            free->full.assign(words - 2, 0);
            free->copied.assign(words - 2, 0);
            std::uint64_t* w = free->words.data();
            free->bits = { w + 1, w + words + 1, w + 2 * words + 1, free->full.data(), free->copied.data() };
        }
        if (unclassified)
            *unclassified = true;
        else
            classify(surface.Row(y), free->bits);
        return free->bits;
    }

    Slot slots[3];
    std::uint64_t classifiedAt = 0;
};

// The outline of one position, read in the order the pixel-by-pixel loop reads it; its result is written whether or
// not it is painted. A wholly transparent pixel is never painted, and as a neighbour it always counts as outside,
// whatever colour it hides.
void OutlinePixel(const platform::PassSurface& pass, std::int32_t x, std::int32_t y, std::int32_t lastColumn,
    std::int32_t lastRow, color::ToleranceState& tolerance, color::ColorValue& Color, color::ColorValue replacing)
{
    const std::int64_t at = detail::PassPosition(pass.source, x, y);
    const auto read = [&](std::int32_t px, std::int32_t py) { return pass.GetPixel(px, py, at); };
    const auto hidden = [&](std::int32_t px, std::int32_t py) { return pass.Transparent(px, py, at); };
    Color = read(x, y);
    tolerance.GetRGB(Color);
    if (!tolerance.CheckTolerance(true) || hidden(x, y)) {
        pass.SetResult(x, y, true, replacing);
        return;
    }
    bool paint = true;
    if (x > 0) {
        Color = read(x - 1, y);
        tolerance.GetRGB(Color);
        const bool outside = tolerance.CheckTolerance(false) || hidden(x - 1, y);
        if (outside && (hidden(x - 1, y) || read(x - 1, y) != replacing))
            paint = false;
    }
    if (std::int64_t { x } < std::int64_t { lastColumn } - 1) {
        Color = read(x + 1, y);
        tolerance.GetRGB(Color);
        if (tolerance.CheckTolerance(false) || hidden(x + 1, y))
            paint = false;
    }
    if (y > 0) {
        Color = read(x, y - 1);
        tolerance.GetRGB(Color);
        const bool outside = tolerance.CheckTolerance(false) || hidden(x, y - 1);
        if (outside && (hidden(x, y - 1) || read(x, y - 1) != replacing))
            paint = false;
    }
    if (std::int64_t { y } < std::int64_t { lastRow } - 1) {
        Color = read(x, y + 1);
        tolerance.GetRGB(Color);
        if (tolerance.CheckTolerance(false) || hidden(x, y + 1))
            paint = false;
    }
    pass.SetResult(x, y, !paint, replacing);
}

} // namespace

namespace detail {

const OutlineKernel& NarrowOutlineKernel()
{
    return OutlineBits<Sse2>::Kernel;
}

const OutlineKernel& OutlineKernelInUse()
{
    static const OutlineKernel& widest = __builtin_cpu_supports("avx2") ? WideOutlineKernel() : NarrowOutlineKernel();
    return chosenKernel ? *chosenKernel : widest;
}

void UseOutlineKernel(const OutlineKernel* kernel)
{
    chosenKernel = kernel;
}

} // namespace detail

ScanEnd OutlineImage(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow)
{
    // A value that is no 24-bit colour reads back as another once painted, which the stencil cannot follow; the window
    // never passes one, and such a scan goes pixel by pixel throughout.
    const bool stencil = replacing == platform::PixelToColor(platform::ColorToPixel(replacing));
    const std::int64_t lastNeighbourColumn = std::int64_t { lastColumn } - 1;
    const std::int64_t lastNeighbourRow = std::int64_t { lastRow } - 1;
    const std::uint32_t colour = platform::ColorToPixel(replacing) & platform::ColourBits;
    RowClasses classes;
    const auto visit = [&](const platform::PassSurface& pass, std::int32_t y, std::int32_t first, std::int32_t last) {
        // Every row is classified as source has it, which for the rows visited is before this pass painted them.
        const platform::Surface& surface = pass.source;
        // The stencil takes the positions on the surface whose neighbours are each either tested and on the surface
        // or not tested where the classes have none (left of the first column, right of the last), short of the
        // run's last position, whose reads Color and the channels must show at the next yield.
        const bool belowTested = y < lastNeighbourRow;
        if (stencil && y < surface.height && (!belowTested || y + 1 < surface.height)) {
            const std::int32_t from = first;
            const std::int64_t rightmost = lastColumn == surface.width
                ? std::int64_t { surface.width }
                : std::min(lastNeighbourColumn, std::int64_t { surface.width } - 1);
            const auto end = static_cast<std::int32_t>(std::min(std::int64_t { last }, rightmost));
            if (from < end) {
                const detail::PixelBounds bounds(tolerance);
                const detail::ByteBounds bytes(tolerance);
                const detail::OutlineKernel& kernel = detail::OutlineKernelInUse();
                detail::OutlineRow row;
                row.window = { bytes.lowWord, bytes.spanWord, ExcusedColour(replacing) };
                const auto classify = [&](const std::uint32_t* pixels, const detail::ClassBits& bits) {
                    if (bytes.usable)
                        kernel.classify(pixels, surface.width, row.window, bits);
                    else
                        ClassifyPixels(pixels, surface.width, bounds, replacing, bits);
                };
                detail::ClassBits rows[3];
                bool unclassified = false;
                classes.Fetch(surface, y, y > 0, belowTested, classify, rows, bytes.usable ? &unclassified : nullptr);
                // The row below is classified in the same sweep as the stencil where it is not yet, so that each row
                // of the picture is read from memory once.
                row.source = surface.Row(y);
                row.target = pass.target.Row(y);
                row.abovePixels = y > 0 ? surface.Row(y - 1) : row.source;
                row.belowPixels = belowTested ? surface.Row(y + 1) : row.source;
                row.next = unclassified ? row.belowPixels : nullptr;
                row.nextTarget = row.next && !pass.InPlace() ? pass.target.Row(y + 1) : nullptr;
                row.width = surface.width;
                row.from = from;
                row.end = end;
                row.above = rows[0];
                row.centre = rows[1];
                row.below = rows[2];
                row.colour = colour;
                row.stream = detail::StreamsResult(pass);
                kernel.sweep(row);
                first = end;
            }
        }
        for (std::int32_t x = first;; ++x) {
            // A position off the surface writes nothing, and what it leaves in Color and the channels the next one
            // replaces, so of the positions off it only the run's last, which a yield may look at, is visited.
            if (!surface.Contains(x, y))
                x = last;
            OutlinePixel(pass, x, y, lastColumn, lastRow, tolerance, Color, replacing);
            if (x == last)
                break;
        }
    };
    return detail::RunScan(host, lastColumn, lastRow, true, visit);
}

} // namespace ops
