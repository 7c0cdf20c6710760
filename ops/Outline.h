#pragma once

#include "color/Color.h"
#include "color/Tolerance.h"
#include "ops/Scan.h"

#include <cstdint>

namespace ops {

// Paints `replacing` over every position inside the tolerance bounds unless its left, right, upper or lower neighbour
// lies wholly outside it; a left or upper neighbour holding exactly `replacing` does not count. Neighbours are taken
// only from columns 0 to lastColumn - 1 and rows 0 to lastRow - 1. The frame, and what Color and the channels are left
// holding, are those of ReplaceColors.
ScanEnd OutlineImage(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow);

} // namespace ops
