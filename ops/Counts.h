#pragma once

#include "color/Tolerance.h"
#include "platform/core/Surface.h"

#include <cstdint>

namespace ops {

// How many pixels lie inside the tolerance window and how many wholly outside it, as CheckTolerance tests them; the
// rest have some channels in and some out.
struct ToleranceCounts {
    std::int64_t within = 0;
    std::int64_t outside = 0;
};

// The counts over the rows from firstRow up to lastRow of the surface, against the window's bounds; intRed..intBlue
// are not touched. Reads only, so bands of one surface can be counted on several threads at once.
ToleranceCounts CountTolerance(
    const platform::Surface& surface, const color::ToleranceState& window, std::int32_t firstRow, std::int32_t lastRow);

} // namespace ops
