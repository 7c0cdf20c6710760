/*
 * Turns a 16 x 16 table of letters into an ARGB image, looking up each letter's colour and
 * repeating it over a square of pixels.
 */
#include "app/Icons.h"

#include <QPixmap>
#include <algorithm>

namespace app {

namespace {
// K black, L light grey, C cyan, D dark cyan, G grey, N bright green, . transparent.
constexpr const char* Pixels[16] = {
    "............KKK.",
    "...........KKKKK",
    "..........KKLLKK",
    "..........KKLKKK",
    "........KKKKKKK.",
    ".......KCCKKKK..",
    "......KCCDGK....",
    ".....KCCDGK.....",
    "NNNNKCCDGKNNNNNN",
    "NNNKCCDGKNNNNNNN",
    "NNKCCDKNNNNNNNNN",
    "NNKDDKNNNNNNNNNN",
    "NCKKKCNNNNNNNNNN",
    "CCCCCCCNNNNNNNNN",
    "NCCCCCNNNNNNNNNN",
    "NNNNNNNNNNNNNNNN",
};

QRgb ColorOf(char c)
{
    switch (c) {
    case 'K':
        return qRgb(0, 0, 0);
    case 'L':
        return qRgb(192, 192, 192);
    case 'C':
        return qRgb(0, 255, 255);
    case 'D':
        return qRgb(0, 128, 128);
    case 'G':
        return qRgb(128, 128, 128);
    case 'N':
        return qRgb(0, 255, 0);
    default:
        // The dot ends up here, as would any letter without a case of its own: fully transparent.
        return qRgba(0, 0, 0, 0);
    }
}
} // namespace

QImage EyedropperImage(int size)
{
    // The division rounds down, so size 40 gives scale 2 and an image of 32 x 32. The floor of 1
    // keeps a size below 16 from making an empty image.
    const int scale = std::max(1, size / 16);
    QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ColorOf(Pixels[y / scale][x / scale]));
    return image;
}

} // namespace app
