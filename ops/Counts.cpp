#include "ops/Counts.h"

#include <algorithm>
#include <array>

namespace ops {

ToleranceCounts CountTolerance(
    const platform::Surface& surface, const color::ToleranceState& window, std::int32_t firstRow, std::int32_t lastRow)
{
    // Per channel and value: bit 0 when inside the channel's window, bit 1 when outside it. A pixel is within when
    // all three have bit 0, wholly outside when all three have bit 1.
    const auto table = [](int min, int max) {
        std::array<std::uint8_t, 256> t {};
        for (int v = 0; v < 256; ++v)
            t[static_cast<std::size_t>(v)] = min <= v && v <= max ? 1 : 2;
        return t;
    };
    const auto red = table(window.intRedMin, window.intRedMax);
    const auto green = table(window.intGreenMin, window.intGreenMax);
    const auto blue = table(window.intBlueMin, window.intBlueMax);
    ToleranceCounts counts;
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, surface.height);
    for (std::int32_t y = firstRow; y < lastRow; ++y) {
        const std::uint32_t* row = surface.Row(y);
        std::int64_t within = 0, outside = 0;
        for (std::int32_t x = 0; x < surface.width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned v = red[p & 0xFFu] & green[(p >> 8) & 0xFFu] & blue[(p >> 16) & 0xFFu];
            within += v & 1u;
            outside += v >> 1;
        }
        counts.within += within;
        counts.outside += outside;
    }
    return counts;
}

} // namespace ops
