#include "ops/Replace.h"

#include "ops/ScanLoop.h"
#include "platform/core/Surface.h"

#include <algorithm>
#include <cstring>

namespace ops {

namespace {

template<bool Inside>
[[gnu::always_inline]] inline void RecolorPixels(const std::uint32_t* source, std::uint32_t* target, std::int32_t count,
    const detail::PixelBounds& bounds, std::uint32_t pixel)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t p = source[i];
        const bool hit = Inside ? bounds.Inside(p) : bounds.Outside(p);
        target[i] = hit ? (p & platform::AlphaBits) | pixel : p;
    }
}

// Eight pixels at a time. Streaming stores send a result written beside a large picture straight to memory, so that
// writing it does not first read it into the cache. pixel is the replacing colour alone, written under each pixel's
// own alpha.
template<bool Inside, bool Stream>
[[gnu::always_inline]] inline void RecolorVectors(const std::uint32_t* source, std::uint32_t* target,
    std::int32_t count, const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, std::uint32_t pixel)
{
    using Words = detail::ByteBounds::Words;
    std::int32_t i = 0;
    if (Stream) {
        i = detail::PixelsBeforeAlignment(target, count);
        RecolorPixels<Inside>(source, target, i, bounds, pixel);
    }
    const Words fill = Words {} + pixel;
    const Words colour = Words {} + platform::ColourBits;
    for (; i + 8 <= count; i += 8) {
        Words v;
        std::memcpy(&v, source + i, sizeof v);
        // Each colour byte 0xFF where its channel lies within its bounds, 0 where not; the alpha byte 0xFF where
        // the pixel is wholly transparent.
        const auto within = (Words)((detail::ByteBounds::Bytes)v - bytes.low <= bytes.span);
        const Words hit = (Words)(within == (Inside ? colour : Words {})) & colour;
        const Words result = (v & ~hit) | (fill & hit);
        detail::StoreWords<Stream>(target + i, result);
    }
    if (Stream)
        _mm_sfence();
    RecolorPixels<Inside>(source + i, target + i, count - i, bounds, pixel);
}

template<bool Inside>
[[gnu::always_inline]] inline void RecolorRun(const std::uint32_t* source, std::uint32_t* target, std::int32_t count,
    const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, std::uint32_t pixel, bool stream)
{
    if (!bytes.usable)
        RecolorPixels<Inside>(source, target, count, bounds, pixel);
    else if (stream)
        RecolorVectors<Inside, true>(source, target, count, bounds, bytes, pixel);
    else
        RecolorVectors<Inside, false>(source, target, count, bounds, bytes, pixel);
}

[[gnu::target_clones("avx2", "default")]] void ReplaceRun(const std::uint32_t* source, std::uint32_t* target,
    std::int32_t count, const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, std::uint32_t pixel,
    bool stream)
{
    RecolorRun<true>(source, target, count, bounds, bytes, pixel, stream);
}

[[gnu::target_clones("avx2", "default")]] void IsolateRun(const std::uint32_t* source, std::uint32_t* target,
    std::int32_t count, const detail::PixelBounds& bounds, const detail::ByteBounds& bytes, std::uint32_t pixel,
    bool stream)
{
    RecolorRun<false>(source, target, count, bounds, bytes, pixel, stream);
}

ScanEnd RecolorScan(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow, bool checkInside)
{
    const std::uint32_t pixel = platform::ColorToPixel(replacing) & platform::ColourBits;
    const auto visit = [&](const platform::PassSurface& pass, std::int32_t y, std::int32_t first, std::int32_t last) {
        // Every position before the run's last is done on the row at once. The last goes pixel by pixel, since
        // its read is the one Color and the channels must hold when the next yield runs.
        const platform::Surface& source = pass.source;
        if (y < source.height) {
            const std::int32_t end = std::min(last, source.width);
            if (first < end) {
                const detail::PixelBounds bounds(tolerance);
                const detail::ByteBounds bytes(tolerance);
                (checkInside ? ReplaceRun : IsolateRun)(source.Row(y) + first, pass.target.Row(y) + first, end - first,
                    bounds, bytes, pixel, detail::StreamsResult(pass));
                first = end;
            }
        }
        for (std::int32_t x = first;; ++x) {
            Color = platform::GetPixel(source, x, y);
            tolerance.GetRGB(Color);
            const bool hit = tolerance.CheckTolerance(checkInside) && !platform::IsTransparentAt(source, x, y);
            pass.SetResult(x, y, !hit, replacing);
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

void RecolorRow(std::uint32_t* pixels, std::int32_t count, const color::ToleranceState& tolerance,
    color::ColorValue replacing, bool isolate)
{
    const detail::PixelBounds bounds(tolerance);
    const detail::ByteBounds bytes(tolerance);
    (isolate ? IsolateRun : ReplaceRun)(
        pixels, pixels, count, bounds, bytes, platform::ColorToPixel(replacing) & platform::ColourBits, false);
}

} // namespace ops
