#include "view/Zoom.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace view {

bool operator==(ZoomFactor a, ZoomFactor b)
{
    return std::int64_t { a.numerator } * b.denominator == std::int64_t { b.numerator } * a.denominator;
}

bool operator<(ZoomFactor a, ZoomFactor b)
{
    return std::int64_t { a.numerator } * b.denominator < std::int64_t { b.numerator } * a.denominator;
}

namespace {
ZoomFactor Reduced(std::int64_t numerator, std::int64_t denominator)
{
    const std::int64_t d = std::gcd(numerator, denominator);
    return { static_cast<std::int32_t>(numerator / d), static_cast<std::int32_t>(denominator / d) };
}
} // namespace

ZoomFactor WholePicture(float SW, float SH, float boxWidth, float boxHeight)
{
    // Whole twips of room over whole twips of picture, each rounded the safe way, so the display never outgrows it.
    const auto room = [](float r) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(r))); };
    const auto need = [](float b) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(b))); };
    const std::int64_t w = room(SW), h = room(SH), pw = need(boxWidth), ph = need(boxHeight);
    // The smaller of w / pw and h / ph.
    const bool widthLimits = w * ph <= h * pw;
    const std::int64_t numerator = widthLimits ? w : h;
    const std::int64_t denominator = widthLimits ? pw : ph;
    if (numerator >= denominator)
        return {};
    return Reduced(numerator, denominator);
}

std::vector<ZoomFactor> ZoomSteps(ZoomFactor whole)
{
    std::vector<ZoomFactor> steps = { { 1, 8 }, { 1, 4 }, { 1, 2 }, { 1, 1 }, { 2, 1 }, { 4, 1 }, { 8, 1 } };
    if (whole < ZoomFactor {} && std::find(steps.begin(), steps.end(), whole) == steps.end())
        steps.insert(std::lower_bound(steps.begin(), steps.end(), whole), whole);
    return steps;
}

ZoomFactor StepZoom(ZoomFactor current, ZoomFactor whole, int steps)
{
    const std::vector<ZoomFactor> all = ZoomSteps(whole);
    const auto n = static_cast<std::ptrdiff_t>(all.size());
    // The first step not below the current factor; a current factor between steps is counted as passed over when
    // zooming out, since the step below it is then the next one.
    const std::ptrdiff_t at = std::lower_bound(all.begin(), all.end(), current) - all.begin();
    const bool onStep = at < n && all[static_cast<std::size_t>(at)] == current;
    std::ptrdiff_t target = at + steps;
    if (!onStep && steps > 0)
        target -= 1;
    return all[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(target, 0, n - 1))];
}

double OffsetKeepingPoint(double at, double oldOffset, double oldExtent, double newExtent, double reach)
{
    if (oldExtent <= 0)
        return 0;
    const double offset = (oldOffset + at) * newExtent / oldExtent - at;
    return std::clamp(offset, 0.0, std::max(0.0, reach));
}

namespace {
bool PerPicturePixel(const DisplayAxis& a)
{
    return a.painted >= a.source;
}
// The first display pixel showing picture pixel i, for a display at least as large as the picture: the smallest d
// with (2d + 1) x source >= 2i x painted.
std::int64_t FirstShowing(const DisplayAxis& a, std::int64_t i)
{
    const std::int64_t numerator = 2 * i * a.painted - a.source;
    const std::int64_t denominator = 2 * std::int64_t { a.source };
    return numerator <= 0 ? 0 : (numerator + denominator - 1) / denominator;
}
} // namespace

std::int32_t DisplayAxis::Cells() const
{
    if (source <= 0 || painted <= 0 || shown <= 0)
        return 0;
    if (!PerPicturePixel(*this))
        return std::min(painted, shown);
    // The picture pixels whose first display pixel lies in the box.
    return std::min(CellAt(std::min(painted, shown) - 1) + 1, source);
}

std::int32_t DisplayAxis::CellAt(std::int32_t displayPixel) const
{
    if (!PerPicturePixel(*this))
        return displayPixel;
    return static_cast<std::int32_t>((2 * std::int64_t { displayPixel } + 1) * source / (2 * std::int64_t { painted }));
}

std::int32_t DisplayAxis::First(std::int32_t cell) const
{
    return PerPicturePixel(*this) ? static_cast<std::int32_t>(FirstShowing(*this, cell)) : cell;
}

std::int32_t DisplayAxis::Last(std::int32_t cell) const
{
    if (!PerPicturePixel(*this))
        return cell;
    const std::int64_t next = FirstShowing(*this, std::int64_t { cell } + 1);
    return static_cast<std::int32_t>(std::min<std::int64_t>(next, std::min(painted, shown)) - 1);
}

} // namespace view
