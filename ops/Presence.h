#pragma once

#include "color/Color.h"
#include "ops/Scan.h"

#include <cstdint>

namespace ops {

struct PresenceResult {
    ScanEnd end;
    bool found; // so far, when the scan was closed
};

// Whether any position of columns 0 to lastColumn and rows 0 to lastRow holds exactly `sought`. It reads only, and
// always makes the full pass with a yield after every position and the progress after every row, but no yield after
// the progress.
PresenceResult CheckColorPresence(
    ScanHost& host, color::ColorValue sought, std::int32_t lastColumn, std::int32_t lastRow);

} // namespace ops
