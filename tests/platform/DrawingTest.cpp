/*
 * Checks that a drawing gives the same pixels whichever way it is looked at: read through Read,
 * painted on a screen image, or flattened by Image. Writes go to the drawing surface and show in
 * reads at once, but reach the picture only through Commit. The numbered picture makes each pixel
 * tell its position, so a shifted sample shows up as a wrong colour.
 */
#include "platform/Drawing.h"

#include "NumberedPicture.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using platform::Drawing;
using platform::Picture;

namespace {
// Its blue byte is 0xAB, while numbered pictures have blue 7 throughout, so background and picture
// cannot be confused.
constexpr color::ColorValue Background = 0x00ABCDEF;

using drawingtest::Numbered;

Drawing Persistent(QSize size)
{
    Drawing d;
    d.SetBackground(Background);
    d.SetPersistent(true);
    d.SetSize(size);
    return d;
}

// Reads a finished picture, not the drawing's pending surface, which is what lets a test tell
// committed from uncommitted pixels.
color::ColorValue At(const Picture& p, int x, int y)
{
    return platform::GetPixel(p.ConstSurface(), x, y);
}
} // namespace

TEST(Drawing, PaintsAndFlattensExactlyWhatItReads)
{
    struct Case {
        const char* name;
        QSize size;
        QSize painted; // empty: no stretched picture
    };
    const Case cases[] = {
        { "at 1:1, the background beyond the picture", { 5, 4 }, {} },
        { "doubled, one column of background beyond it", { 7, 4 }, { 6, 4 } },
        { "stretched by a factor that is not whole", { 8, 5 }, { 8, 5 } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Drawing d = Persistent(k.size);
        d.SetPicture(Numbered(3, 2));
        d.SetSize(k.size); // as the box does once AutoSize or a zoom has resized it
        // A default QSize counts as empty and leaves the picture at 1:1. In the second case 3 x 2
        // is painted as 6 x 4 on a surface 7 wide, so column 6 must read as background.
        if (!k.painted.isEmpty())
            d.PaintPicture(d.GetPicture(), k.painted.width(), k.painted.height());
        const platform::ZoomedSurface read = d.Read();
        QImage painted(k.size, Picture::Format);
        QPainter painter(&painted);
        d.Paint(painter, QRect(QPoint(0, 0), k.size));
        painter.end();
        const Picture image = d.Image();
        ASSERT_EQ(image.PixelWidth(), k.size.width());
        ASSERT_EQ(image.PixelHeight(), k.size.height());
        for (int y = 0; y < k.size.height(); ++y)
            for (int x = 0; x < k.size.width(); ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                const color::ColorValue c = platform::GetPixel(read, x, y);
                ASSERT_NE(c, color::InvalidColor);
                ASSERT_EQ(At(Picture(painted), x, y), c);
                ASSERT_EQ(At(image, x, y), c);
            }
        EXPECT_EQ(platform::GetPixel(read, k.size.width(), 0), color::InvalidColor);

        // Committing replaces the 3 x 2 picture with one of the surface's full size, background
        // included, so the stretched layer has nothing left to hold.
        d.Commit();
        EXPECT_EQ(d.Read().stretched.bits, nullptr) << "the stretched picture is flattened into the new one";
        EXPECT_EQ(At(d.GetPicture(), 1, 1), At(image, 1, 1));
        EXPECT_EQ(d.GetPicture().PixelWidth(), k.size.width());
    }
}

TEST(Drawing, WritesReachThePictureOnlyWhenCommitted)
{
    Drawing d = Persistent({ 3, 2 });
    const Picture original = Numbered(3, 2);
    d.SetPicture(original);
    platform::SetPixel(d.DrawingSurface(), 1, 1, 0x000000FF);
    EXPECT_EQ(platform::GetPixel(d.Read(), 1, 1), 0x000000FF);
    EXPECT_EQ(At(d.GetPicture(), 1, 1), color::RGB(1, 1, 7));
    d.Commit();
    EXPECT_EQ(At(d.GetPicture(), 1, 1), 0x000000FF);
    EXPECT_EQ(At(original, 1, 1), color::RGB(1, 1, 7)) << "a picture handed in is never drawn on";
}

TEST(Drawing, WithoutAPictureIsTheBackgroundAtItsSize)
{
    Drawing d = Persistent({ 4, 3 });
    EXPECT_EQ(platform::GetPixel(d.Read(), 3, 2), Background);
    d.SetBackground(0x00102030);
    EXPECT_EQ(platform::GetPixel(d.Read(), 0, 0), 0x00102030) << "a new background refills the bare drawing";
    // The new size moves both edges: (5, 0) did not exist at 4 x 3 and must be filled, and (0, 1)
    // did exist and must now be outside.
    d.SetSize({ 6, 1 });
    EXPECT_EQ(platform::GetPixel(d.Read(), 5, 0), 0x00102030);
    EXPECT_EQ(platform::GetPixel(d.Read(), 0, 1), color::InvalidColor);

    d.SetPersistent(false);
    EXPECT_EQ(platform::GetPixel(d.Read(), 0, 0), color::InvalidColor) << "only a persistent drawing can be read";
    EXPECT_EQ(d.DrawingSurface().bits, nullptr);
}
