/*
 * Computes a picture's size in twips at a zoom factor, then the scroll bars and offsets for
 * viewing it. ChooseScrollUnit takes the layout from PlanScrollLayout and picks the twips per
 * step; MaxInUnits and ChangeInUnits turn twips into settings, and ScrollOffset turns a Value back
 * into twips. One layout's unit must be used in both directions, or offsets won't match the bars.
 * The functions keep no state.
 */
#include "view/Geometry.h"

#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace view {

float ZoomedBoxExtent(float twipsPerPixel, std::int32_t himetric, std::int16_t scale)
{
    return static_cast<float>(static_cast<double>(twipsPerPixel) * himetric / HimetricPerPixel * scale);
}

std::int32_t PaintedExtent(float twipsPerPixel, std::int32_t himetric, std::int16_t scale)
{
    // Rounding first magnifies the lost fraction: 15 twips per pixel and 1000 himetric give 567.1,
    // so 567, and 4536 at 8x, where the box is about 4536.86.
    const std::int32_t unit = platform::CLng(static_cast<double>(twipsPerPixel) * himetric / HimetricPerPixel);
    std::int32_t product = 0;
    if (__builtin_mul_overflow(unit, static_cast<std::int32_t>(scale), &product))
        throw platform::RuntimeError("Overflow");
    return product;
}

float ZoomedBoxExtent(float twipsPerPixel, std::int32_t himetric, ZoomFactor zoom)
{
    if (zoom.IsWhole())
        return ZoomedBoxExtent(twipsPerPixel, himetric, static_cast<std::int16_t>(zoom.numerator));
    return static_cast<float>(
        static_cast<double>(twipsPerPixel) * himetric / HimetricPerPixel * zoom.numerator / zoom.denominator);
}

std::int32_t PaintedExtent(float twipsPerPixel, std::int32_t himetric, ZoomFactor zoom)
{
    if (zoom.IsWhole())
        return PaintedExtent(twipsPerPixel, himetric, static_cast<std::int16_t>(zoom.numerator));
    const std::int64_t unit = platform::CLng(static_cast<double>(twipsPerPixel) * himetric / HimetricPerPixel);
    const std::int32_t painted = platform::CLng(static_cast<double>(unit) * zoom.numerator / zoom.denominator);
    // A unit of 60 twips at 1/8 gives 7.5, rounded to 8, then raised to one pixel, 15. A unit of
    // zero or less is left alone.
    return unit > 0 ? std::max(platform::CLng(twipsPerPixel), painted) : painted;
}

ScrollLayout PlanScrollLayout(float SW, float SH, float PW, float PH, float barWidth, float barHeight)
{
    ScrollLayout l;
    l.vertical = PH > SH;
    l.horizontal = PW > SW;
    const double sw = SW, sh = SH, pw = PW, ph = PH, bw = barWidth, bh = barHeight;
    l.verticalLargeChange = ph / 50;
    l.verticalLeft = sw - bw;
    l.verticalMaxAlone = ph - sh;
    l.horizontalLargeChange = pw / 50;
    l.horizontalTop = sh - bh;
    l.horizontalMaxAlone = pw - sw;
    const bool both = l.vertical && l.horizontal;
    l.verticalHeight = both ? sh - bh : sh;
    // The horizontal bar hides a strip of the picture, so the range grows by its height: 5000 over
    // 4000 with a 240 bar scrolls 1240, not 1000.
    l.verticalMax = both ? ph - sh + bh : l.verticalMaxAlone;
    l.horizontalWidth = both ? sw - bw : sw;
    l.horizontalMax = both ? pw - sw + bw : l.horizontalMaxAlone;
    l.cornerLeft = sw - bw;
    l.cornerTop = sh - bh;
    // Zero unless both bars show, since the width is only then reduced.
    l.cornerWidth = sw - l.horizontalWidth;
    l.cornerHeight = sh - l.verticalHeight;
    return l;
}

namespace {
constexpr std::int32_t LargestSetting = 32767;

// The smallest unit whose steps, at most LargestSetting of them, cover the rounded excess.
std::int32_t UnitFor(std::int32_t excess)
{
    // Division rounding up: 32767 gives 1, 32768 gives 2.
    return std::max<std::int32_t>(1, (excess + LargestSetting - 1) / LargestSetting);
}
} // namespace

ScrollUnit ChooseScrollUnit(const ScrollLayout& l)
{
    // Tested after rounding, as the setting will be: 32767.4 fits, 32767.5 does not.
    const auto fits = [](double excess) { return std::nearbyint(excess) <= LargestSetting; };
    if ((!l.vertical || fits(l.verticalMax)) && (!l.horizontal || fits(l.horizontalMax)))
        return {};
    ScrollUnit u;
    u.verticalReach = l.vertical ? platform::CLng(l.verticalMax) : 0;
    u.horizontalReach = l.horizontal ? platform::CLng(l.horizontalMax) : 0;
    // Both bars share the coarser unit.
    u.twips = std::max(UnitFor(u.verticalReach), UnitFor(u.horizontalReach));
    return u;
}

double MaxInUnits(double excess, std::int32_t unit)
{
    if (unit == 1)
        return excess;
    const std::int32_t reach = platform::CLng(excess);
    // Rounds up so the edge stays reachable: 40001 in units of 2 takes 20001 steps, and
    // ScrollOffset cuts the resulting 40002 back to 40001.
    return (reach + unit - 1) / unit;
}

double ChangeInUnits(double twips, std::int32_t unit)
{
    return unit == 1 ? twips : std::max(1.0, twips / unit);
}

double ScrollOffset(std::int16_t value, std::int32_t unit, std::int32_t reach)
{
    if (unit == 1)
        return value;
    return std::min<std::int64_t>(static_cast<std::int64_t>(value) * unit, reach);
}

} // namespace view
