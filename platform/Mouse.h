#pragma once

#include <QPoint>
#include <QPointF>
#include <Qt>

class QWidget;

namespace platform {

// Mouse buttons and shift keys as the handlers see them.
namespace MouseButton {
constexpr int Left = 1;
constexpr int Right = 2;
constexpr int Middle = 4;
} // namespace MouseButton
namespace ShiftKey {
constexpr int Shift = 1;
constexpr int Ctrl = 2;
constexpr int Alt = 4;
} // namespace ShiftKey

int ButtonOf(Qt::MouseButton b);
int ButtonsOf(Qt::MouseButtons b);
int ShiftOf(Qt::KeyboardModifiers m);

// A mouse position over a widget as the handlers get it, in twips: the whole screen pixel under the cursor, counted
// from the one where the widget's drawing starts (ScreenOrigin), times the twips per screen pixel.
struct TwipsPoint {
    float X;
    float Y;
};
TwipsPoint MouseTwips(const QWidget& widget, QPointF position);
// On a scaled screen a widget can begin in the middle of a screen pixel; its drawing begins at the nearest whole one.
// Given where the widget begins in screen pixels, this is that pixel.
QPoint ScreenOrigin(QPointF begins);
// The pixel a handler's position stands for, rounded to the nearest: the inverse of MouseTwips.
QPoint PixelAtTwips(float X, float Y);

} // namespace platform
