#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {

namespace {
float TwipsPerPixel(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = !screen ? 96.0 : horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return static_cast<float>(1440.0 / (dpi > 0 ? dpi : 96.0));
}
} // namespace

float Screen::TwipsPerPixelX()
{
    return TwipsPerPixel(true);
}
float Screen::TwipsPerPixelY()
{
    return TwipsPerPixel(false);
}

int TwipsToPixelsX(double twips)
{
    return static_cast<int>(std::lround(twips / Screen::TwipsPerPixelX()));
}
int TwipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips / Screen::TwipsPerPixelY()));
}

} // namespace platform
