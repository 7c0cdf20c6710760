#pragma once

#include <QPoint>
#include <QPointF>
#include <Qt>

namespace platform {

// Mouse buttons and shift keys as the handlers see them.
namespace MouseButton {
constexpr int Left = 1;
constexpr int Right = 2;
constexpr int Middle = 4;
} // namespace MouseButton

int ButtonOf(Qt::MouseButton b);
int ButtonsOf(Qt::MouseButtons b);
int ShiftOf(Qt::KeyboardModifiers m);

// A mouse position as the handlers get it, in twips: the whole pixel under the cursor times the twips per pixel.
struct TwipsPoint {
    float X;
    float Y;
};
TwipsPoint MouseTwips(QPointF position);
// The pixel a handler's position stands for, rounded to the nearest: the inverse of MouseTwips.
QPoint PixelAtTwips(float X, float Y);

} // namespace platform
