#pragma once

#include <cstdint>
#include <vector>

namespace view {

// A zoom factor as a fraction: 2/1 for 2x, 1/4 for a quarter, and the whole picture's own fraction.
struct ZoomFactor {
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;

    bool IsWhole() const { return denominator == 1; }
    double Value() const { return static_cast<double>(numerator) / denominator; }
};
// Compared as the fractions they are: 2/4 equals 1/2.
bool operator==(ZoomFactor a, ZoomFactor b);
bool operator<(ZoomFactor a, ZoomFactor b);

// The largest factor, at most 1, at which a display of boxWidth x boxHeight twips at 1x fits an inner area of
// SW x SH twips without scroll bars.
ZoomFactor WholePicture(float SW, float SH, float boxWidth, float boxHeight);

// The factors the zoom keys step through, smallest first: 1/8, 1/4, 1/2, 1, 2, 4, 8, and the whole picture's where
// it is below 1 and none of these.
std::vector<ZoomFactor> ZoomSteps(ZoomFactor whole);

// The factor `steps` steps larger (or, negative, smaller) than `current` among ZoomSteps(whole), stopping at either
// end. A current factor between two steps counts as lying between them.
ZoomFactor StepZoom(ZoomFactor current, ZoomFactor whole, int steps);

// Where a display must be scrolled to, in twips, so that the point `at` twips from the viewport's corner shows the
// same point of the picture after the display's extent changed from `oldExtent` (scrolled by `oldOffset`) to
// `newExtent`; kept within 0 and `reach`.
double OffsetKeepingPoint(double at, double oldOffset, double oldExtent, double newExtent, double reach);

// One direction of a display, for moving a cursor over it a picture pixel at a time. Display pixel d shows picture
// pixel (2d + 1) x source / (2 x painted), the one its middle falls on. Where the display is at least as large as the
// picture a cell is a picture pixel and spans the display pixels that show it; where it is smaller, a display pixel.
struct DisplayAxis {
    std::int32_t source = 0; // picture pixels
    std::int32_t painted = 0; // display pixels the picture is stretched over
    std::int32_t shown = 0; // display pixels of the box, which may end before or after the painted ones

    std::int32_t Cells() const;
    std::int32_t CellAt(std::int32_t displayPixel) const;
    // The first and the last display pixel of a cell within the box.
    std::int32_t First(std::int32_t cell) const;
    std::int32_t Last(std::int32_t cell) const;
};

} // namespace view
