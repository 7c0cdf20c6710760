#include "ops/Presence.h"

#include "ops/ScanLoop.h"
#include "platform/core/Surface.h"

#include <algorithm>

namespace ops {

namespace {

[[gnu::target_clones("avx2", "default")]] bool RunHolds(
    const std::uint32_t* row, std::int32_t count, color::ColorValue sought)
{
    // A wholly transparent pixel's colour is nowhere to be seen, so it does not count.
    std::uint32_t hits = 0;
    for (std::int32_t i = 0; i < count; ++i)
        hits |= (platform::PixelToColor(row[i]) == sought) & (row[i] > platform::ColourBits);
    return hits != 0;
}

} // namespace

PresenceResult CheckColorPresence(
    ScanHost& host, color::ColorValue sought, std::int32_t lastColumn, std::int32_t lastRow)
{
    bool found = false;
    const auto visit = [&](const platform::PassSurface& pass, std::int32_t y, std::int32_t first, std::int32_t last) {
        const platform::Surface& surface = pass.source;
        // Once found the answer cannot change, and the reads that would follow have no other effect.
        if (found)
            return;
        if (y < surface.height) {
            const auto end
                = static_cast<std::int32_t>(std::min(std::int64_t { last } + 1, std::int64_t { surface.width }));
            if (first < end) {
                found = RunHolds(surface.Row(y) + first, end - first, sought);
                first = end;
            }
        }
        // What is left lies off the surface, where every read gives the invalid colour.
        if (first <= last && sought == color::InvalidColor)
            found = true;
    };
    const ScanEnd end = detail::RunScan(host, lastColumn, lastRow, false, visit);
    return { end, found };
}

} // namespace ops
