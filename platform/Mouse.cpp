#include "platform/Mouse.h"

#include "platform/Screen.h"
#include "platform/core/Numeric.h"

#include <QWidget>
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

QPoint ScreenOrigin(QPointF begins)
{
    return { static_cast<int>(std::floor(begins.x() + 0.5)), static_cast<int>(std::floor(begins.y() + 0.5)) };
}

TwipsPoint MouseTwips(const QWidget& widget, QPointF position)
{
    const double ratio = widget.devicePixelRatioF();
    const QPointF begins = QPointF(widget.mapTo(widget.window(), QPoint(0, 0))) * ratio;
    const QPointF pixel = position * ratio + begins - QPointF(ScreenOrigin(begins));
    return { static_cast<float>(std::floor(pixel.x()) * Screen::TwipsPerPixelX()),
        static_cast<float>(std::floor(pixel.y()) * Screen::TwipsPerPixelY()) };
}

QPoint PixelAtTwips(float X, float Y)
{
    return { CLng(static_cast<double>(X) / Screen::TwipsPerPixelX()),
        CLng(static_cast<double>(Y) / Screen::TwipsPerPixelY()) };
}

} // namespace platform
