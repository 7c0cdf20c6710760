#pragma once

#include "color/Color.h"
#include "color/Tolerance.h"
#include "ops/Outline.h"
#include "ops/Replace.h"
#include "ops/Scan.h"

#include <cstdint>

namespace ops {

// What every operation of the window's command buttons is: a scan that paints the replacing colour over the working
// picture.
using RecolorScan = ScanEnd (*)(ScanHost& host, color::ToleranceState& tolerance, color::ColorValue& Color,
    color::ColorValue replacing, std::int32_t lastColumn, std::int32_t lastRow);

struct Recoloring {
    const char* name;
    RecolorScan scan;
};

// Every operation, once. The tests check each against its pixel-by-pixel loop and the benchmark times each, all from
// this table, so an operation left out of it is neither checked nor timed.
inline constexpr Recoloring Recolorings[] = {
    { "Replace", ReplaceColors },
    { "Isolate", IsolateColor },
    { "Outline", OutlineImage },
};

} // namespace ops
