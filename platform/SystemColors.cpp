/*
 * Translates between colour values and QColor, looking system colours up in the application's
 * palette at each call. A resolved colour is a plain value and no longer follows the palette.
 */
#include "platform/SystemColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {

bool IsSystemColor(color::ColorValue c)
{
    // The middle 16 bits must be zero too: 0x8000000F is a system colour, 0x8001000F is not.
    return (static_cast<std::uint32_t>(c) & 0xFFFFFF00u) == 0x80000000u;
}

QColor ToQColor(color::ColorValue c)
{
    if (IsSystemColor(c)) {
        const QPalette palette = QGuiApplication::palette();
        switch (c & 0xFF) {
        case 0x05: // window background
            return palette.color(QPalette::Base);
        case 0x08: // window text
            return palette.color(QPalette::Text);
        case 0x0A: // active border
            return palette.color(QPalette::Mid);
        case 0x0F: // button face
            return palette.color(QPalette::Button);
        case 0x12: // button text
            return palette.color(QPalette::ButtonText);
        default:
            return palette.color(QPalette::Window);
        }
    }
    const auto v = static_cast<std::uint32_t>(c);
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

color::ColorValue FromQColor(const QColor& c)
{
    return color::RGB(c.red(), c.green(), c.blue());
}

color::ColorValue ResolveColor(color::ColorValue c)
{
    return IsSystemColor(c) ? FromQColor(ToQColor(c)) : c;
}

} // namespace platform
