#pragma once

namespace platform {

// Window geometry is kept in twips (1/1440 inch); these convert it to and from the screen's pixels.
struct Screen {
    static float TwipsPerPixelX();
    static float TwipsPerPixelY();
};

// A twips measure as a whole number of pixels, rounded to the nearest.
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

} // namespace platform
