#pragma once

#include "batch/Options.h"
#include "batch/Recoloring.h"
#include "color/Color.h"
#include "io/codecs/BmpEncoding.h"

#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace batch {

// Pictures here are in the working format the readers give, opaque RGBX8888; others are converted first.

// Runs the window's operation on the picture once per pair, in order, each with the colour to replace and the
// replacing colour of its pair and the same slider value: what the window leaves after the same clicks. Throws
// std::logic_error for count, which is none of the window's operations.
void Recolor(QImage& picture, Operation operation, const std::vector<ColorPair>& pairs, int sliderValue);

struct Counts {
    std::int64_t within = 0; // pixels whose three channels all lie inside the tolerance window
    std::int64_t outside = 0; // pixels whose three channels all lie outside it
    std::optional<bool> present; // whether the sought colour occurs exactly, when one was sought
};

// The window's inside and outside tests over the picture's pixels, and its presence check.
Counts CountColours(
    const QImage& picture, color::ColorValue from, int sliderValue, std::optional<color::ColorValue> sought);

} // namespace batch
