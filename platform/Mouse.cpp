#include "platform/Mouse.h"

#include "platform/Screen.h"
#include "platform/core/Numeric.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace platform {

namespace {

// Where the pointer is in the widget's top-level window, in screen pixels, as the X server has it; nothing where
// the program does not run on X.
std::optional<QPoint> PointerInWindow(const QWidget& widget)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QWindow* window = widget.window()->windowHandle();
    if (!x11 || !window)
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(
            connection, xcb_query_pointer(connection, static_cast<xcb_window_t>(window->winId())), nullptr),
        &std::free);
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return QPoint(reply->win_x, reply->win_y);
}

} // namespace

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
    QPointF inWindow = position * ratio + begins;
    // On a scaled screen Qt's X backend hands positions rounded to whole widget pixels, losing the screen pixel under
    // the cursor (one in three at 150 %); the X server still has it. Its answer stands only while it agrees with the
    // event to within that rounding: beyond it the pointer has moved on since, and the event's own position holds.
    if (ratio != 1) {
        if (const std::optional<QPoint> pointer = PointerInWindow(widget)) {
            const QPointF apart = (QPointF(*pointer) - inWindow) / ratio;
            if (std::abs(apart.x()) <= 1 && std::abs(apart.y()) <= 1)
                inWindow = QPointF(*pointer);
        }
    }
    const QPointF pixel = inWindow - QPointF(ScreenOrigin(begins));
    return { static_cast<float>(std::floor(pixel.x()) * Screen::TwipsPerPixelX()),
        static_cast<float>(std::floor(pixel.y()) * Screen::TwipsPerPixelY()) };
}

QPoint PixelAtTwips(float X, float Y)
{
    return { CLng(static_cast<double>(X) / Screen::TwipsPerPixelX()),
        CLng(static_cast<double>(Y) / Screen::TwipsPerPixelY()) };
}

} // namespace platform
