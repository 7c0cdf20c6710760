/*
 * Turns an operation, its colour pairs and the slider value into what a run works with: the
 * operation's word, a tolerance window, and a filter that recolours one row at a time.
 */
#include "batch/Recoloring.h"

#include "ops/Replace.h"

namespace batch {

std::string OperationName(Operation operation)
{
    if (!operation.recoloring)
        return "count";
    std::string word = operation.recoloring->name;
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return word;
}

color::ToleranceState ToleranceWindow(color::ColorValue from, int sliderValue)
{
    color::ToleranceState window;
    // A slider value of 1 gives tolerance 0, and 31 gives 30.
    window.intTolerance = static_cast<std::int16_t>(sliderValue - 1);
    window.FindTolerance(from);
    return window;
}

io::RowFilter RecolorFilter(Operation operation, const std::vector<ColorPair>& pairs, int sliderValue)
{
    // Only these two have a row form; any other operation, one added later too, takes the whole-picture path.
    const bool replace = operation.recoloring && operation.recoloring->scan == ops::ReplaceColors;
    const bool isolate = operation.recoloring && operation.recoloring->scan == ops::IsolateColor;
    if (!replace && !isolate)
        return {};
    struct Step {
        color::ToleranceState window;
        color::ColorValue to;
    };
    std::vector<Step> steps;
    // Each pair's window is worked out once here, not again for each row.
    for (const ColorPair& pair : pairs)
        steps.push_back({ ToleranceWindow(pair.from, sliderValue), pair.to });
    // The filter owns its steps, so it may outlive pairs. For each row it runs them in the pairs'
    // order.
    return [steps = std::move(steps), isolate](std::uint32_t* pixels, int count) {
        for (const Step& step : steps)
            ops::RecolorRow(pixels, count, step.window, step.to, isolate);
    };
}

} // namespace batch
