#include "ops/Replace.h"

#include "ops/ScanLoop.h"
#include "platform/core/Surface.h"

#include <algorithm>

namespace ops {

namespace {

template<bool Inside>
[[gnu::always_inline]] inline void RecolorRun(const std::uint32_t* source, std::uint32_t* target, std::int32_t count,
    const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t p = source[i];
        const bool hit = Inside ? bounds.Inside(p) : bounds.Outside(p);
        target[i] = hit ? pixel : p;
    }
}

[[gnu::target_clones("avx2", "default")]] void ReplaceRun(const std::uint32_t* source, std::uint32_t* target,
    std::int32_t count, const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    RecolorRun<true>(source, target, count, bounds, pixel);
}

[[gnu::target_clones("avx2", "default")]] void IsolateRun(const std::uint32_t* source, std::uint32_t* target,
    std::int32_t count, const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    RecolorRun<false>(source, target, count, bounds, pixel);
}

ScanEnd RecolorScan(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow, bool checkInside)
{
    const std::uint32_t pixel = platform::ColorToPixel(replacing);
    const auto visit = [&](const platform::PassSurface& pass, std::int32_t y, std::int32_t first, std::int32_t last) {
        // Every position before the run's last is done on the row at once. The last goes pixel by pixel, since
        // its read is the one Color and the channels must hold when the next yield runs.
        const platform::Surface& source = pass.source;
        if (y < source.height) {
            const std::int32_t end = std::min(last, source.width);
            if (first < end) {
                const detail::PixelBounds bounds(tolerance);
                (checkInside ? ReplaceRun : IsolateRun)(
                    source.Row(y) + first, pass.target.Row(y) + first, end - first, bounds, pixel);
                first = end;
            }
        }
        for (std::int32_t x = first;; ++x) {
            Color = platform::GetPixel(source, x, y);
            tolerance.GetRGB(Color);
            pass.SetResult(x, y, !tolerance.CheckTolerance(checkInside), replacing);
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
