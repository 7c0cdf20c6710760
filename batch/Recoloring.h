#pragma once

#include "color/Color.h"
#include "color/Tolerance.h"
#include "io/codecs/BmpRows.h"
#include "ops/Operations.h"

#include <string>
#include <vector>

namespace batch {

// What a run does: one of the window's operations, each offered under its name in ops::Recolorings in lower case
// ("replace"), or count, which measures and writes nothing.
struct Operation {
    const ops::Recoloring* recoloring = nullptr; // none for count

    static const Operation Count;

    bool operator==(const Operation&) const = default;
};
inline constexpr Operation Operation::Count = {};

// The word that asks for the operation on the command line.
std::string OperationName(Operation operation);

struct ColorPair {
    color::ColorValue from;
    color::ColorValue to;
};

// The window's tolerance window around the colour at that slider value.
color::ToleranceState ToleranceWindow(color::ColorValue from, int sliderValue);

// The window's operation, once per pair in order, as a filter for each row of a picture as it is written, for the
// operations whose result at a pixel depends on that pixel alone (Replace and Isolate): so a picture is recoloured as
// the writer passes over it, not in a pass of its own. Empty for the others, which need the whole picture.
io::RowFilter RecolorFilter(Operation operation, const std::vector<ColorPair>& pairs, int sliderValue);

} // namespace batch
