#pragma once

#include "platform/core/Surface.h"

#include <cstdint>

namespace ops {

// What a scan needs of the window that runs it.
struct ScanHost {
    virtual ~ScanHost() = default;
    // The working picture's drawing surface, fetched afresh. A scan fetches it again after every yield that ran
    // events, since a handler run there (a zoom commits the picture) may have moved the pixels.
    virtual platform::Surface WorkingSurface() = 0;
    // The working picture as a pass that writes every position sees it, fetched afresh like the surface. Unless the
    // host keeps the result apart from the picture it reads, the pass works in place on the working surface.
    virtual platform::PassSurface WorkingPass()
    {
        const platform::Surface surface = WorkingSurface();
        return { surface, surface, nullptr };
    }
    // The progress label: the percentage followed by "%".
    virtual void ShowProgress(std::int16_t percent) = 0;
    // Asked after every yield: true stops the scan there, before it reads or writes another pixel.
    virtual bool CancelRequested() { return false; }
};

// Closed: the main window was closed inside a yield. The scan stopped there and touched nothing more.
// Cancelled: the host asked to stop inside a yield; the scan stopped there, its pixels drawn so far left as they are.
enum class ScanEnd { Completed, Closed, Cancelled };

// The progress after row y of rows 0 to lastRow: y x 100 in 32-bit integers, divided by lastRow in double precision,
// rounded half to even. Throws platform::RuntimeError ("Overflow") where the product or the quotient has no 16-bit
// value, lastRow 0 included.
std::int16_t ProgressPercent(std::int32_t y, std::int32_t lastRow);

} // namespace ops
