#pragma once

#include "color/Color.h"
#include "color/Tolerance.h"
#include "ops/Scan.h"

#include <cstdint>

namespace ops {

// Paints `replacing` over every position of columns 0 to lastColumn and rows 0 to lastRow whose colour lies inside
// (Replace) or wholly outside (Isolate) the bounds that FindTolerance has set, yielding after every position and
// showing the progress after every row. Color and the tolerance state's channels end as the last read left them:
// normally the invalid colour from the position past the last column and row.
ScanEnd ReplaceColors(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow);
ScanEnd IsolateColor(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow);

// What ReplaceColors (or, with isolate, IsolateColor) does to each pixel, done in place to count pixels of a row,
// without yields or anything else a scan shows: for a caller that passes over each row once anyway. Since each pixel's
// result depends on that pixel alone, every row done this way leaves the picture as the scan leaves it.
void RecolorRow(std::uint32_t* pixels, std::int32_t count, const color::ToleranceState& tolerance,
    color::ColorValue replacing, bool isolate);

} // namespace ops
