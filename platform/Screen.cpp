/*
 * Converts twips to pixels using the primary screen's logical DPI and device pixel ratio, read
 * afresh on each call. Without a screen, or with a value that is not positive, 96 DPI and a ratio
 * of 1 stand in, which keeps the divisors above zero.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace platform {

namespace {
// Twips per widget pixel: the screen's logical DPI, before Qt's scaling.
double TwipsPerWidgetPixel(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = !screen ? 96.0 : horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}
} // namespace

double Screen::PixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return ratio > 0 ? ratio : 1.0;
}

float Screen::TwipsPerPixelX()
{
    return static_cast<float>(TwipsPerWidgetPixel(true) / PixelRatio());
}
float Screen::TwipsPerPixelY()
{
    return static_cast<float>(TwipsPerWidgetPixel(false) / PixelRatio());
}

int TwipsToPixelsX(double twips)
{
    // Halves round away from zero: at 15 twips a pixel, 22.5 gives 2 and -22.5 gives -2.
    return static_cast<int>(std::lround(twips / TwipsPerWidgetPixel(true)));
}
int TwipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerWidgetPixel(false)));
}

} // namespace platform
