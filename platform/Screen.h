#pragma once

namespace platform {

// Window geometry is kept in twips (1/1440 inch). On a scaled screen (125 %, 150 %, 200 %) Qt lays widgets out in
// widget pixels that are that many screen pixels large; pictures are measured in the screen's own pixels, so that one
// picture pixel is drawn as one screen pixel.
struct Screen {
    // Twips per screen pixel, 1440 / the screen's DPI: 15 at 96 DPI, 10 at 150 %.
    static float TwipsPerPixelX();
    static float TwipsPerPixelY();
    // Screen pixels per widget pixel: 1 at 96 DPI, 1.5 at 150 %.
    static double PixelRatio();
};

// A twips measure as a whole number of widget pixels, rounded to the nearest: the window's layout, which grows with
// the screen's scale.
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

} // namespace platform
