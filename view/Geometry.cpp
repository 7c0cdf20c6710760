#include "view/Geometry.h"

#include "platform/core/Numeric.h"

namespace view {

float ZoomedBoxExtent(float twipsPerPixel, std::int32_t himetric, std::int16_t scale)
{
    return static_cast<float>(static_cast<double>(twipsPerPixel) * himetric / HimetricPerPixel * scale);
}

std::int32_t PaintedExtent(float twipsPerPixel, std::int32_t himetric, std::int16_t scale)
{
    const std::int32_t unit = platform::CLng(static_cast<double>(twipsPerPixel) * himetric / HimetricPerPixel);
    std::int32_t product = 0;
    if (__builtin_mul_overflow(unit, static_cast<std::int32_t>(scale), &product))
        throw platform::RuntimeError("Overflow");
    return product;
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
    l.verticalMax = both ? ph - sh + bh : l.verticalMaxAlone;
    l.horizontalWidth = both ? sw - bw : sw;
    l.horizontalMax = both ? pw - sw + bw : l.horizontalMaxAlone;
    l.cornerLeft = sw - bw;
    l.cornerTop = sh - bh;
    l.cornerWidth = sw - l.horizontalWidth;
    l.cornerHeight = sh - l.verticalHeight;
    return l;
}

} // namespace view
