#include "ops/Outline.h"

#include "ops/ScanLoop.h"
#include "platform/Surface.h"

#include <algorithm>

namespace ops {

namespace {

// Small enough to stay in the first-level cache beside the three rows it is computed from.
constexpr std::int32_t BlockPixels = 512;

// The stencil form of the outline. It needs no reading back of its own writes: a left or upper neighbour painted
// earlier holds the replacing colour and is excused, and since only a pixel inside the window is painted, its
// colour from before would not have kept the centre either. That holds only while a painted pixel reads back as
// exactly the replacing colour, so the caller keeps other values to the pixel-by-pixel action.
//
// row[-1] and row[count] must be readable. Where the upper or lower neighbour is not tested, the caller passes the
// centre row in its place: a centre that can be painted is inside the window, so it never keeps itself.
[[gnu::target_clones("avx2", "default")]] void OutlineRun(std::uint32_t* row, const std::uint32_t* above,
    const std::uint32_t* below, std::int32_t count, const detail::PixelBounds& bounds, color::ColorValue replacing)
{
    const std::uint32_t pixel = platform::ColorToPixel(replacing);
    const auto keepsAsLeftOrUpper
        = [&](std::uint32_t p) { return bounds.Outside(p) & (platform::PixelToColor(p) != replacing); };
    std::uint32_t block[BlockPixels];
    for (std::int32_t start = 0; start < count; start += BlockPixels) {
        const std::int32_t n = std::min(BlockPixels, count - start);
        std::uint32_t* centre = row + start;
        const std::uint32_t* up = above + start;
        const std::uint32_t* down = below + start;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::uint32_t p = centre[i];
            const bool paint = bounds.Inside(p) & !keepsAsLeftOrUpper(centre[i - 1]) & !bounds.Outside(centre[i + 1])
                & !keepsAsLeftOrUpper(up[i]) & !bounds.Outside(down[i]);
            block[i] = paint ? pixel : p;
        }
        std::copy_n(block, n, centre);
    }
}

// The outline of one position, read and written on the surface in the order the pixel-by-pixel loop does it.
void OutlinePixel(const platform::Surface& hDC, std::int32_t x, std::int32_t y, std::int32_t lastColumn,
    std::int32_t lastRow, color::ToleranceWindow& window, color::ColorValue& Color, color::ColorValue replacing)
{
    Color = platform::GetPixel(hDC, x, y);
    window.GetRGB(Color);
    if (!window.CheckTolerance(true))
        return;
    bool paint = true;
    if (x > 0) {
        Color = platform::GetPixel(hDC, x - 1, y);
        window.GetRGB(Color);
        const bool outside = window.CheckTolerance(false);
        if (outside && platform::GetPixel(hDC, x - 1, y) != replacing)
            paint = false;
    }
    if (std::int64_t { x } < std::int64_t { lastColumn } - 1) {
        Color = platform::GetPixel(hDC, x + 1, y);
        window.GetRGB(Color);
        if (window.CheckTolerance(false))
            paint = false;
    }
    if (y > 0) {
        Color = platform::GetPixel(hDC, x, y - 1);
        window.GetRGB(Color);
        const bool outside = window.CheckTolerance(false);
        if (outside && platform::GetPixel(hDC, x, y - 1) != replacing)
            paint = false;
    }
    if (std::int64_t { y } < std::int64_t { lastRow } - 1) {
        Color = platform::GetPixel(hDC, x, y + 1);
        window.GetRGB(Color);
        if (window.CheckTolerance(false))
            paint = false;
    }
    if (paint)
        platform::SetPixel(hDC, x, y, replacing);
}

} // namespace

ScanEnd OutlineImage(ScanHost& host, color::ToleranceWindow& window, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow)
{
    const bool stencil = replacing == platform::PixelToColor(platform::ColorToPixel(replacing));
    const std::int64_t lastNeighbourColumn = std::int64_t { lastColumn } - 1;
    const std::int64_t lastNeighbourRow = std::int64_t { lastRow } - 1;
    const auto visit = [&](const platform::Surface& hDC, std::int32_t y, std::int32_t first, std::int32_t last) {
        // The stencil takes the positions whose four neighbours are all tested and all on the surface, short of the
        // run's last position, whose reads Color and the channels must show at the next yield.
        const bool belowTested = y < lastNeighbourRow;
        if (stencil && y < hDC.height && (!belowTested || y + 1 < hDC.height)) {
            const std::int32_t from = std::max(first, 1);
            const auto end = static_cast<std::int32_t>(
                std::min({ std::int64_t { last }, lastNeighbourColumn, std::int64_t { hDC.width } - 1 }));
            if (from < end) {
                for (; first < from; ++first)
                    OutlinePixel(hDC, first, y, lastColumn, lastRow, window, Color, replacing);
                std::uint32_t* row = hDC.Row(y);
                const std::uint32_t* above = y > 0 ? hDC.Row(y - 1) : row;
                const std::uint32_t* below = belowTested ? hDC.Row(y + 1) : row;
                const detail::PixelBounds bounds(window);
                OutlineRun(row + from, above + from, below + from, end - from, bounds, replacing);
                first = end;
            }
        }
        for (std::int32_t x = first;; ++x) {
            OutlinePixel(hDC, x, y, lastColumn, lastRow, window, Color, replacing);
            if (x == last)
                break;
        }
    };
    return detail::RunScan(host, lastColumn, lastRow, true, visit);
}

} // namespace ops
