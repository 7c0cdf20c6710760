#include "ops/Replace.h"

#include "ops/ScanLoop.h"
#include "platform/core/Surface.h"

#include <algorithm>

namespace ops {

namespace {

template<bool Inside>
[[gnu::always_inline]] inline void RecolorRun(
    std::uint32_t* row, std::int32_t count, const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t p = row[i];
        const bool hit = Inside ? bounds.Inside(p) : bounds.Outside(p);
        row[i] = hit ? pixel : p;
    }
}

[[gnu::target_clones("avx2", "default")]] void ReplaceRun(
    std::uint32_t* row, std::int32_t count, const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    RecolorRun<true>(row, count, bounds, pixel);
}

[[gnu::target_clones("avx2", "default")]] void IsolateRun(
    std::uint32_t* row, std::int32_t count, const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    RecolorRun<false>(row, count, bounds, pixel);
}

ScanEnd RecolorScan(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow, bool checkInside)
{
    const std::uint32_t pixel = platform::ColorToPixel(replacing);
    const auto visit = [&](const platform::Surface& surface, std::int32_t y, std::int32_t first, std::int32_t last) {
        // Every position before the run's last is done on the row at once. The last goes pixel by pixel, since
        // its read is the one Color and the channels must hold when the next yield runs.
        if (y < surface.height) {
            const std::int32_t end = std::min(last, surface.width);
            if (first < end) {
                const detail::PixelBounds bounds(tolerance);
                (checkInside ? ReplaceRun : IsolateRun)(surface.Row(y) + first, end - first, bounds, pixel);
                first = end;
            }
        }
        for (std::int32_t x = first;; ++x) {
            Color = platform::GetPixel(surface, x, y);
            tolerance.GetRGB(Color);
            if (tolerance.CheckTolerance(checkInside))
                platform::SetPixel(surface, x, y, replacing);
            if (x == last)
                break;
        }
    };
    return detail::RunScan(host, lastColumn, lastRow, true, visit);
}

} // namespace

ScanEnd ReplaceColors(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow)
{
    return RecolorScan(host, tolerance, Color, replacing, lastColumn, lastRow, true);
}

ScanEnd IsolateColor(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow)
{
    return RecolorScan(host, tolerance, Color, replacing, lastColumn, lastRow, false);
}

} // namespace ops
