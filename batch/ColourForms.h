#pragma once

#include "color/Color.h"

#include <string_view>

namespace batch {

// What a colour given on the command line is, read from its text (UTF-8, already trimmed): a colour in one of the
// forms made of numbers (#rgb, #rrggbb, rgb(r,g,b), r,g,b), not a colour at all, a form with transparency
// (#rgba, #rrggbbaa, rgba(...), hsla(...), four numbers, transparent), which is refused as such, or a word that may
// name a CSS colour.
struct ColourForm {
    enum class Kind { Colour, NotAColour, WithAlpha, Name } kind = Kind::NotAColour;
    color::ColorValue colour = 0; // for Colour
};
ColourForm ReadColourForm(std::string_view text);

} // namespace batch
