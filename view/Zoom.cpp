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

} // namespace view
