#pragma once

#include "color/Color.h"

#include <QColor>

namespace platform {

// Colour values with the top bit set (0x800000nn) name system colour nn and follow the palette; the rest are
// 0x00BBGGRR.
bool IsSystemColor(color::ColorValue c);
QColor ToQColor(color::ColorValue c);
color::ColorValue FromQColor(const QColor& c);
// The colour value a system colour stands for right now.
color::ColorValue ResolveColor(color::ColorValue c);

namespace SystemColor {
constexpr color::ColorValue ActiveBorder = static_cast<color::ColorValue>(0x8000000Au);
constexpr color::ColorValue ButtonFace = static_cast<color::ColorValue>(0x8000000Fu);
constexpr color::ColorValue Window = static_cast<color::ColorValue>(0x80000005u);
constexpr color::ColorValue WindowText = static_cast<color::ColorValue>(0x80000008u);
} // namespace SystemColor

} // namespace platform
