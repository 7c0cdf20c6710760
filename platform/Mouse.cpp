#include "platform/Mouse.h"

#include "platform/Screen.h"
#include "platform/core/Numeric.h"

#include <cmath>

namespace platform {

int ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return MouseButton::Left;
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return 0;
    }
}

int ButtonsOf(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? MouseButton::Left : 0) | (b & Qt::RightButton ? MouseButton::Right : 0)
        | (b & Qt::MiddleButton ? MouseButton::Middle : 0);
}

int ShiftOf(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

TwipsPoint MouseTwips(QPointF position)
{
    return { static_cast<float>(std::floor(position.x()) * Screen::TwipsPerPixelX()),
        static_cast<float>(std::floor(position.y()) * Screen::TwipsPerPixelY()) };
}

QPoint PixelAtTwips(float X, float Y)
{
    return { CLng(static_cast<double>(X) / Screen::TwipsPerPixelX()),
        CLng(static_cast<double>(Y) / Screen::TwipsPerPixelY()) };
}

} // namespace platform
