#pragma once

#include "color/Tolerance.h"
#include "ops/Scan.h"
#include "platform/core/Events.h"
#include "platform/core/Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <optional>

namespace ops::detail {

// The tolerance bounds in the form the row loops test pixel words against. Each channel test gives 0 or 1 and the
// tests combine them with & and | rather than && and ||, so that they stay free of branches and the loops vectorise.
struct PixelBounds {
    std::int32_t redMin, redMax, greenMin, greenMax, blueMin, blueMax;

    explicit PixelBounds(const color::ToleranceState& w)
        : redMin(w.intRedMin)
        , redMax(w.intRedMax)
        , greenMin(w.intGreenMin)
        , greenMax(w.intGreenMax)
        , blueMin(w.intBlueMin)
        , blueMax(w.intBlueMax)
    {
    }

    static unsigned Within(std::int32_t v, std::int32_t min, std::int32_t max)
    {
        return static_cast<unsigned>(v >= min) & static_cast<unsigned>(v <= max);
    }
    unsigned RedIn(std::uint32_t p) const { return Within(static_cast<std::int32_t>(p & 0xFFu), redMin, redMax); }
    unsigned GreenIn(std::uint32_t p) const
    {
        return Within(static_cast<std::int32_t>((p >> 8) & 0xFFu), greenMin, greenMax);
    }
    unsigned BlueIn(std::uint32_t p) const
    {
        return Within(static_cast<std::int32_t>((p >> 16) & 0xFFu), blueMin, blueMax);
    }
    // Not wholly transparent: a pixel whose colour shows.
    static unsigned Visible(std::uint32_t p) { return static_cast<unsigned>(p > platform::ColourBits); }
    // Visible, and every channel within its bounds.
    bool Inside(std::uint32_t p) const { return (RedIn(p) & GreenIn(p) & BlueIn(p) & Visible(p)) != 0; }
    // Visible, and every channel beyond its bounds: none of them within.
    bool Outside(std::uint32_t p) const { return ((RedIn(p) | GreenIn(p) | BlueIn(p)) ^ 1u) & Visible(p); }
    // Outside, or wholly transparent: a pixel that, as a neighbour, sets a region's edge.
    bool Apart(std::uint32_t p) const { return ((RedIn(p) | GreenIn(p) | BlueIn(p)) ^ 1u) | (Visible(p) ^ 1u); }
};

// The bounds as the row loops test eight pixels at once: a channel lies within its bounds when its distance above the
// lower bound, wrapping below zero, is at most the bounds' width, which one byte subtraction and one comparison tell
// for every channel of the vector. The fourth byte, the alpha, counts as within exactly when it is 0, so that a word
// of the tests' results is 0x00FFFFFF for a visible pixel inside, 0 for a visible one outside and negative for a
// wholly transparent one. Usable only where every channel's bounds keep some value of 0..255, as FindTolerance always
// leaves them.
struct ByteBounds {
    using Bytes = std::uint8_t __attribute__((vector_size(32)));
    using Words = std::uint32_t __attribute__((vector_size(32)));

    Bytes low {};
    Bytes span {};
    // The same bounds, one pixel's worth.
    std::uint32_t lowWord = 0;
    std::uint32_t spanWord = 0;
    bool usable = true;

    explicit ByteBounds(const color::ToleranceState& t)
    {
        const int mins[3] = { t.intRedMin, t.intGreenMin, t.intBlueMin };
        const int maxs[3] = { t.intRedMax, t.intGreenMax, t.intBlueMax };
        std::uint32_t lows = 0;
        std::uint32_t spans = 0;
        for (int c = 0; c < 3; ++c) {
            const int lo = std::max(mins[c], 0);
            const int hi = std::min(maxs[c], 255);
            usable = usable && lo <= hi;
            lows |= static_cast<std::uint32_t>(lo & 0xFF) << (8 * c);
            spans |= static_cast<std::uint32_t>((hi - lo) & 0xFF) << (8 * c);
        }
        lowWord = lows;
        spanWord = spans;
        low = (Bytes)(Words {} + lows);
        span = (Bytes)(Words {} + spans);
    }
};

// How many pixels from target on come before the first 16-byte boundary, where streaming stores can start.
inline std::int32_t PixelsBeforeAlignment(const std::uint32_t* target, std::int32_t count)
{
    return std::min(count, static_cast<std::int32_t>((16 - reinterpret_cast<std::uintptr_t>(target) % 16) % 16 / 4));
}

// Stores eight result words at target. Streamed, they go straight to memory, so that a result written beside a picture
// larger than the caches is not first read into them; target must then lie on a 16-byte boundary.
template<bool Stream>
[[gnu::always_inline]] inline void StoreWords(std::uint32_t* target, const ByteBounds::Words& words)
{
    if (Stream) {
        __m128i halves[2];
        std::memcpy(halves, &words, sizeof words);
        _mm_stream_si128(reinterpret_cast<__m128i*>(target), halves[0]);
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + 4), halves[1]);
    } else
        std::memcpy(target, &words, sizeof words);
}

// Whether a pass streams its result: only where it is written beside a picture larger than the caches.
inline bool StreamsResult(const platform::PassSurface& pass)
{
    constexpr std::int64_t CacheBytes = std::int64_t { 16 } << 20;
    return !pass.InPlace() && std::int64_t { pass.target.height } * pass.target.stride * 4 > CacheBytes;
}

// The row-major position of (x, y) as a pass counts the positions it has written: the column past a row's end is the
// next row's first position, and the row past the picture's end lies past all of them.
inline std::int64_t PassPosition(const platform::Surface& s, std::int64_t x, std::int64_t y)
{
    if (y >= s.height)
        return std::int64_t { s.height } * s.width;
    return y * s.width + std::min<std::int64_t>(x, s.width);
}

// The frame every scan shares: rows top to bottom, each row left to right, one yield per position and the progress
// after every row, optionally followed by one more yield. Positions are handed to visit(pass, y, first, last) in runs
// that end exactly where a yield may run something, so visit can work on whole runs of a row and still leave each
// yield seeing the picture as the pixel-by-pixel loop would. visit writes the result of every position of its run on
// the surface's pixels; the extent written is kept here.
template<class Visit>
ScanEnd RunScan(ScanHost& host, std::int32_t lastColumn, std::int32_t lastRow, bool yieldAfterProgress, Visit&& visit)
{
    platform::PassSurface pass;
    bool stale = true;
    std::uint64_t generation = 0;
    // The surface is fetched again only when it is next needed, so that a yield at the very end costs no fetch.
    // Nothing once the scan may go on, else how it ended inside the yield.
    const auto stopAfterYield = [&]() -> std::optional<ScanEnd> {
        if (platform::Closing())
            return ScanEnd::Closed;
        if (host.CancelRequested())
            return ScanEnd::Cancelled;
        if (platform::EventGeneration() != generation)
            stale = true;
        return std::nullopt;
    };
    for (std::int64_t y = 0; y <= lastRow; ++y) {
        for (std::int64_t x = 0; x <= lastColumn;) {
            if (stale) {
                pass = host.WorkingPass();
                generation = platform::EventGeneration();
                stale = false;
            }
            const std::int64_t run
                = std::min<std::int64_t>(lastColumn - x + 1, std::max<std::int64_t>(platform::YieldBudget(), 0) + 1);
            if (pass.written && pass.written->begin < 0)
                pass.written->begin = PassPosition(pass.source, x, y);
            visit(static_cast<const platform::PassSurface&>(pass), static_cast<std::int32_t>(y),
                static_cast<std::int32_t>(x), static_cast<std::int32_t>(x + run - 1));
            if (pass.written)
                pass.written->end = PassPosition(pass.source, x + run, y);
            platform::DoEvents(run);
            if (const std::optional<ScanEnd> end = stopAfterYield())
                return *end;
            x += run;
        }
        host.ShowProgress(ProgressPercent(static_cast<std::int32_t>(y), lastRow));
        if (yieldAfterProgress) {
            platform::DoEvents();
            if (const std::optional<ScanEnd> end = stopAfterYield())
                return *end;
        }
    }
    return ScanEnd::Completed;
}

} // namespace ops::detail
