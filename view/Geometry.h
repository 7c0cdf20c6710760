#pragma once

#include "view/Zoom.h"

#include <cstdint>

namespace view {

// HIMETRIC units per screen pixel as the display uses them at every resolution: close to, but not, 2540 / 96.
constexpr double HimetricPerPixel = 26.45;

// The display picture's box size in twips: TX x W / 26.45 x s, evaluated left to right in double precision and kept
// in single precision, never rounded to a whole twip.
float ZoomedBoxExtent(float twipsPerPixel, std::int32_t himetric, std::int16_t scale);

// The size the picture is painted at: the quotient rounded to a whole twip (half to even) before it is multiplied by
// the factor, in 32-bit integers. Throws platform::RuntimeError when the product overflows.
std::int32_t PaintedExtent(float twipsPerPixel, std::int32_t himetric, std::int16_t scale);

// The same for any factor: a whole factor exactly as above; a fraction divides the product, rounded to the nearest
// twip, never below a pixel of a picture that has any.
float ZoomedBoxExtent(float twipsPerPixel, std::int32_t himetric, ZoomFactor zoom);
std::int32_t PaintedExtent(float twipsPerPixel, std::int32_t himetric, ZoomFactor zoom);

// The viewport's layout for a display picture of PW x PH twips inside an inner area of SW x SH, with bars of the
// given thickness. Values are unrounded twips; the settings are rounded (half to even) when assigned, and a value
// outside the 16-bit range makes that assignment fail.
struct ScrollLayout {
    bool vertical = false;
    bool horizontal = false;
    double verticalLargeChange = 0; // PH / 50
    double verticalLeft = 0; // SW - bar width
    double verticalHeight = 0; // SH, or SH - horizontal bar height with both bars
    double verticalMaxAlone = 0; // PH - SH
    double verticalMax = 0; // with both bars: PH - SH + horizontal bar height
    double horizontalLargeChange = 0;
    double horizontalTop = 0;
    double horizontalWidth = 0;
    double horizontalMaxAlone = 0;
    double horizontalMax = 0;
    double cornerLeft = 0;
    double cornerTop = 0;
    double cornerWidth = 0;
    double cornerHeight = 0;
};

ScrollLayout PlanScrollLayout(float SW, float SH, float PW, float PH, float barWidth, float barHeight);

// Every scroll bar moves in steps of this many twips: a third of a pixel at 15 twips per pixel.
constexpr int ScrollSmallChange = 5;

// How far one step of a bar's Value moves the display picture, in whole twips, and how far each bar reaches in
// twips at its Max. A layout that fits the 16-bit settings steps by one twip, so Value is the offset itself.
struct ScrollUnit {
    std::int32_t twips = 1;
    std::int32_t verticalReach = 0;
    std::int32_t horizontalReach = 0;
};

// One twip when every shown bar's Max fits 16 bits; otherwise the smallest whole number of twips per step that makes
// them fit, so that a picture too large for one-twip steps can still be scrolled over its whole extent.
ScrollUnit ChooseScrollUnit(const ScrollLayout& l);

// A bar's Max for a range of excess twips: at one twip a step the excess itself, rounded as any setting is; in a
// coarser unit the whole steps that reach all of it, the last one stopping at the edge (ScrollOffset).
double MaxInUnits(double excess, std::int32_t unit);

// LargeChange and SmallChange keep their twips in a coarser unit, and are at least one step.
double ChangeInUnits(double twips, std::int32_t unit);

// The display picture's offset in twips for a bar's Value: Value steps of the unit, never beyond the bar's reach.
double ScrollOffset(std::int16_t value, std::int32_t unit, std::int32_t reach);

} // namespace view
