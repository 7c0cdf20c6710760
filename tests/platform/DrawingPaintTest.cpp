#include "platform/Drawing.h"
#include "platform/SystemColors.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using platform::Drawing;
using platform::Picture;

namespace {
// Every pixel different from its neighbours, so that a column or row sampled one off shows.
Picture Distinct(int width, int height)
{
    QImage image(width, height, Picture::Format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
    return Picture(image);
}
} // namespace

// A part painted anywhere shows exactly what GetPixel reads there: the stretched picture at every zoom factor and at
// factors that are not whole, the drawing's own picture and the background beside and below it.
TEST(DrawingPaint, EveryExposedPartMatchesTheReads)
{
    struct Case {
        const char* name;
        QSize picture; // the drawing's own picture, also the one stretched
        QSize painted;
        QSize size; // the drawing's surface
        QRect exposed;
    };
    const Case cases[] = {
        { "2x, all of it", { 9, 7 }, { 18, 14 }, { 18, 14 }, { 0, 0, 18, 14 } },
        { "4x, a part away from the origin", { 9, 7 }, { 36, 28 }, { 36, 28 }, { 13, 7, 11, 17 } },
        { "8x, one pixel", { 9, 7 }, { 72, 56 }, { 72, 56 }, { 41, 30, 1, 1 } },
        { "8x, a box a little larger than the painted picture", { 9, 7 }, { 72, 56 }, { 74, 57 }, { 60, 40, 14, 17 } },
        { "stretched by factors that are not whole", { 3, 5 }, { 8, 7 }, { 8, 7 }, { 1, 2, 7, 5 } },
        { "painted smaller than its picture, which shows beside", { 20, 10 }, { 7, 3 }, { 20, 10 }, { 2, 1, 18, 9 } },
        { "1x", { 30, 20 }, { 30, 20 }, { 30, 20 }, { 5, 5, 20, 10 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Drawing d;
        d.SetBackground(0x00ABCDEF);
        d.SetPersistent(true);
        d.SetPicture(Distinct(k.picture.width(), k.picture.height()));
        d.SetSize(k.size);
        d.PaintPicture(d.GetPicture(), k.painted.width(), k.painted.height());
        QImage screen(k.size, QImage::Format_RGB32);
        screen.fill(Qt::black);
        QPainter painter(&screen);
        d.Paint(painter, k.exposed);
        painter.end();
        const platform::ZoomedSurface read = d.Read();
        for (int y = k.exposed.top(); y <= k.exposed.bottom(); ++y)
            for (int x = k.exposed.left(); x <= k.exposed.right(); ++x)
                ASSERT_EQ(platform::FromQColor(screen.pixelColor(x, y)), platform::GetPixel(read, x, y))
                    << x << "," << y;
    }
}

// A picture with alpha shows over a checkerboard of 8-pixel squares of the screen, white and light grey, at every
// zoom: each shown pixel is its picture pixel blended over the square behind it, exactly.
TEST(DrawingPaint, APictureWithAlphaShowsOverACheckerboardAtEveryZoom)
{
    QImage image(6, 5, Picture::AlphaFormat);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 40, y * 50, 90, (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255));
    const Picture picture(image);
    ASSERT_TRUE(picture.HasAlpha());
    for (const int zoom : { 1, 2, 4, 8 }) {
        SCOPED_TRACE(testing::Message() << zoom << "x");
        Drawing d;
        d.SetPersistent(true);
        d.SetPicture(picture);
        d.SetSize(image.size() * zoom);
        if (zoom > 1)
            d.PaintPicture(picture, image.width() * zoom, image.height() * zoom);
        QImage screen(image.size() * zoom, QImage::Format_RGB32);
        screen.fill(Qt::black);
        QPainter painter(&screen);
        d.Paint(painter, QRect(QPoint(0, 0), screen.size()));
        painter.end();
        const platform::ZoomedSurface read = d.Read();
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb p = image.pixel(x / zoom, y / zoom);
                const int behind = (x / 8 + y / 8) % 2 == 1 ? 204 : 255;
                const auto over
                    = [&](int channel) { return (channel * qAlpha(p) + behind * (255 - qAlpha(p)) + 127) / 255; };
                ASSERT_EQ(screen.pixel(x, y), qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p)))) << x << "," << y;
                // Reads give the picture's own colour, and tell where it is wholly transparent.
                ASSERT_EQ(platform::GetPixel(read, x, y),
                    static_cast<color::ColorValue>(qRed(p) | qGreen(p) << 8 | qBlue(p) << 16));
                ASSERT_EQ(platform::IsTransparentAt(read, x, y), qAlpha(p) == 0);
            }
    }
}
