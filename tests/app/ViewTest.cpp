/*
 * Drives a window that shows a picture enlarged or as a reduced overview, and checks what the
 * viewport shows, how far the two scroll bars reach and which colour a pick reads. The tests load
 * a picture whose colours follow from pixel coordinates, zoom it by button, key or wheel, and
 * compare what is displayed with NumberedAt of the picture pixel expected there; the layout tests
 * set a bare box size instead. Positions and ranges are in twips, 15 to a pixel, while widget
 * geometry and grabbed images are in pixels, so many expected numbers come from rounding between
 * the two. The helpers in ViewTest work on the state the last zoom or scroll left behind, so their
 * order within a test matters.
 */
#include "platform/Screen.h"
#include "platform/core/Events.h"
#include "platform/core/Numeric.h"
#include "tests/app/ZoomFixture.h"

#include <QApplication>
#include <QKeySequence>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {
// At 15 twips a pixel the area is 373 by 429 pixels and a bar is 17 pixels thick. The expected
// ranges and unit sizes further down are derived from these three values.
constexpr float SW = 5595; // the viewport's inner area in twips
constexpr float SH = 6435;
constexpr float Bar = 255;

using testsupport::Numbered;
using testsupport::NumberedAt;

// Adds the checks that relate a viewport pixel to a picture pixel. Many are const and yet move the
// bars or make a pick, because they act through the window and not on the fixture's own members.
class ViewTest : public testsupport::ZoomFixture {
protected:
    // Checks both the twip position and the widget's pixel position, as an offset of a few twips
    // could still round to pixel 0.
    void ExpectAtTopLeft() const
    {
        EXPECT_EQ(window->VScroll1->Value(), 0);
        EXPECT_EQ(window->HScroll1->Value(), 0);
        EXPECT_EQ(window->picImage->Top(), 0);
        EXPECT_EQ(window->picImage->Left(), 0);
        EXPECT_EQ(window->picImage->pos(), QPoint(0, 0));
    }

    // The picture of NumberedAt shown at the factor with its top-left corner at the given viewport pixel.
    void ExpectShownAt(int factor, QPoint origin, QRect inViewport) const
    {
        // One grab serves the whole loop. The rectangle must not reach left of or above the
        // origin: px / factor truncates towards zero, so a px of -1 would pass for picture column
        // 0.
        const QImage shown = Shown();
        for (int y = inViewport.top(); y <= inViewport.bottom(); ++y)
            for (int x = inViewport.left(); x <= inViewport.right(); ++x) {
                // With factor 8 and the origin at (-50, -40), viewport pixel (0, 0) is display
                // pixel (50, 40) and so picture pixel (6, 5). A failed ASSERT leaves this helper
                // but not the calling test.
                const int px = x - origin.x(), py = y - origin.y();
                ASSERT_EQ(platform::FromQColor(shown.pixelColor(x, y)), NumberedAt(px / factor, py / factor))
                    << "viewport pixel " << x << "," << y;
            }
    }

    // Each shown bar runs from the picture's near edge at 0 to its far edge at Max, in steps of the unit; the pixels
    // at the viewport's corners are the picture's, and a pick there reads them.
    void ExpectEveryCornerReachable(int width, int height, int unit) const
    {
        // Expects the picture at its top-left corner on entry, since display pixel (0, 0) is
        // compared before a bar is touched. On return the shown bars stand at Max and the
        // bottom-right colour has been picked, so a caller that repeats the check must first bring
        // the picture back, as a zoom button does.
        auto* v = window->VScroll1;
        auto* h = window->HScroll1;
        const QWidget* inside = window->picContain->Client();
        // The far edge meets the other bar, or the inner area's edge without it; without its own bar the picture
        // fits that way (none of these has a strip hidden under the other bar).
        const int right
            = h->isVisible() ? (v->isVisible() ? v->x() : inside->width()) - 1 : window->picImage->width() - 1;
        const int bottom
            = v->isVisible() ? (h->isVisible() ? h->y() : inside->height()) - 1 : window->picImage->height() - 1;
        EXPECT_EQ(ShownAt({ 0, 0 }), NumberedAt(0, 0));
        // Both bars are held to the same unit, even where one of them alone would manage with a
        // finer one. Each is left at Max, and the corner checks after the loop depend on that.
        for (auto* bar : { v, h }) {
            if (!bar->isVisible())
                continue;
            SCOPED_TRACE(bar->objectName().toStdString());
            // Makes sure the value of 1000 set next is inside the range and is not cut down to
            // Max, which would spoil the offset comparison.
            EXPECT_GT(bar->Max(), 1000);
            bar->setValue(1000);
            // Top and Left are negative once the picture is scrolled, so the sign is turned to get
            // the distance moved in twips. With a unit of 2, a value of 1000 means 2000 twips.
            const float offset = bar == v ? -window->picImage->Top() : -window->picImage->Left();
            EXPECT_EQ(offset, 1000.0f * unit) << "a step moves the picture by the unit";
            // Five twips a small step, rounded to whole steps of the unit, at least one.
            EXPECT_EQ(bar->SmallChange(), platform::CInt(std::max(1.0, 5.0 / unit)));
            bar->setValue(bar->Max());
        }
        // Translates the last visible viewport pixel into the display picture's own coordinates.
        // It must be the box's last pixel exactly: a Max one step too small would leave it short,
        // and one too large would pull the edge into view.
        const QPoint corner = window->picImage->mapFrom(inside, QPoint(right, bottom));
        EXPECT_EQ(corner, QPoint(window->picImage->width() - 1, window->picImage->height() - 1))
            << "the display picture ends exactly there";
        // Above 1x the painted picture can end a pixel before or after its box, which is rounded apart from it.
        const platform::ZoomedSurface dc = window->picImage->hDC();
        // Gives the last pixel that is both painted and inside the box. A painted size of 0 stands
        // for no separate size, and the box alone counts; a box of 1000 painted 999 wide gives
        // 998, one painted 1001 wide gives 999.
        const auto end = [](int painted, int box) { return (painted == 0 ? box : std::min(painted, box)) - 1; };
        const QPoint last(end(dc.paintedWidth, dc.width), end(dc.paintedHeight, dc.height));
        // The last painted pixel may lie at most one pixel inside the corner. It cannot lie beyond
        // it, because the smaller of the two sizes was taken.
        ASSERT_LE(corner.x() - last.x(), 1);
        ASSERT_LE(corner.y() - last.y(), 1);
        EXPECT_EQ(ShownAt(window->picImage->mapTo(inside, last)), NumberedAt((width - 1) % 256, (height - 1) % 256))
            << "the bottom-right pixel at the viewport's bottom-right";
        // The click takes twips, hence 15 for each display pixel. The pick has to lead back to the
        // picture's last column and row in spite of the scroll offset and the coarser steps.
        testsupport::ClickAtTwips(window->picImage, last.x() * 15.0, last.y() * 15.0);
        EXPECT_EQ(window->clrToReplace->BackColor(), NumberedAt(width - 1, height - 1)) << "and a pick reads it";
    }

    // Display pixels per picture pixel, as painted.
    double ShownScale(int width) const
    {
        // A painted width of 0 again means that the box width is the one shown. The ratio is that
        // of the real painting, so at 1x it can differ slightly from 1.
        const platform::ZoomedSurface dc = window->picImage->hDC();
        return (dc.paintedWidth == 0 ? window->picImage->width() : dc.paintedWidth) / double(width);
    }

    // Where the picture's point (in picture pixels) shows in the viewport, in viewport pixels.
    QPointF ShownPoint(QPointF point, int width) const
    {
        // The exact inverse of PointAt: if neither scale nor position changes, the same viewport
        // pixel comes back. The half pixel taken off here is the one PointAt adds to aim at a
        // pixel's centre. The scale of the width serves both axes.
        return point * ShownScale(width) + QPointF(window->picImage->pos()) - QPointF(0.5, 0.5);
    }
    QPointF PointAt(QPoint inViewport, int width) const
    {
        // The distance from the picture's corner to the pixel's centre, divided by the scale. With
        // the picture at (-50, -40) and exactly 8x, viewport pixel (0, 0) gives (50.5 / 8, 40.5 /
        // 8), about (6.31, 5.06).
        return (QPointF(inViewport - window->picImage->pos()) + QPointF(0.5, 0.5)) / ShownScale(width);
    }

    // Turns the wheel with Ctrl held over a pixel of the viewport, as the user's would arrive there.
    void ZoomWheelAt(QPoint inViewport, int notches)
    {
        // The event goes to the innermost child under the pixel, or to the viewport itself where
        // no child lies there. Its position must be in that child's coordinates, so a scrolled
        // picture receives a point far from the one in the viewport.
        QWidget* inside = window->picContain->Client();
        QWidget* target = inside->childAt(inViewport);
        if (!target)
            target = inside;
        const QPointF at = target->mapFrom(inside, QPointF(inViewport));
        // 120 is Qt's angle delta for one notch of a common wheel; a positive count turns it away
        // from the user. The pixel delta stays empty, so a handler has the angle to go by.
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
            Qt::ControlModifier, Qt::NoScrollPhase, false);
        // sendEvent returns after the event has been handled, so a caller can read the new zoom
        // and position straight away.
        QApplication::sendEvent(target, &e);
    }

    // Picks at a display pixel and expects the colour shown there, which is the picture pixel the display samples.
    void ExpectPickShows(QPoint display, int width, int height) const
    {
        // The display pixel must be visible in the viewport at the current scroll position, since
        // its colour is read there before it is picked. Both painted sizes must be other than 0,
        // because they are divisors.
        const QWidget* inside = window->picContain->Client();
        const platform::ZoomedSurface dc = window->picImage->hDC();
        // Finds the source pixel under the centre of a display pixel. For 2000 columns painted on
        // 1000, display column 0 gives 1 * 2000 / 2000 = 1 and column 999 gives 1999 * 2000 / 2000
        // = 1999. The product is formed in 64 bits, as for a large picture at a high zoom it could
        // pass the range of int.
        const auto sampled = [](int i, int source, int painted) {
            return static_cast<int>((2 * std::int64_t { i } + 1) * source / (2 * std::int64_t { painted }));
        };
        const color::ColorValue model
            = NumberedAt(sampled(display.x(), width, dc.paintedWidth), sampled(display.y(), height, dc.paintedHeight));
        EXPECT_EQ(ShownAt(window->picImage->mapTo(inside, display)), model)
            << "shown at " << display.x() << "," << display.y();
        testsupport::ClickAtTwips(window->picImage, display.x() * 15.0, display.y() * 15.0);
        EXPECT_EQ(window->clrToReplace->BackColor(), model) << "picked at " << display.x() << "," << display.y();
    }
};
} // namespace

// Takes a picture small enough to stay clear of the bars: at 8x it is 48 by 40 pixels. The
// rounding surplus of the zoom is also far below a pixel at this size, so the expected sizes are
// exact multiples.
TEST_F(ViewTest, EachZoomButtonEnlargesThePicture)
{
    const QImage picture = Numbered(6, 5);
    for (int factor : { 1, 2, 4, 8, 1 }) {
        SCOPED_TRACE(testing::Message() << factor << "x");
        Load(picture);
        EXPECT_TRUE(Click(ZoomButton(factor)).empty());
        EXPECT_EQ(window->currentScale, factor);
        EXPECT_EQ(window->picImage->size(), QSize(6 * factor, 5 * factor));
        for (int y = 0; y < 5 * factor; ++y)
            for (int x = 0; x < 6 * factor; ++x)
                ASSERT_EQ(Read(x, y), NumberedAt(x / factor, y / factor)) << x << "," << y;
        // One pixel past the right or bottom edge is outside the display picture, which Read
        // reports as -1 and not as a colour.
        EXPECT_EQ(Read(6 * factor, 0), -1);
        EXPECT_EQ(Read(0, 5 * factor), -1);
        ExpectShownAt(factor, { 0, 0 }, QRect(0, 0, 6 * factor, 5 * factor));
        // Beside the display picture the viewport shows its own background.
        const QImage shown = Shown();
        const color::ColorValue bare = platform::ResolveColor(window->picContain->BackColor());
        EXPECT_EQ(platform::FromQColor(shown.pixelColor(6 * factor, 0)), bare);
        EXPECT_EQ(platform::FromQColor(shown.pixelColor(0, 5 * factor)), bare);
        EXPECT_FALSE(window->VScroll1->isVisible());
        EXPECT_FALSE(window->HScroll1->isVisible());
    }
}

TEST_F(ViewTest, BoxAndPaintedSizesAreRoundedApart)
{
    struct Case {
        int pixels;
        std::int16_t factor;
        float boxTwips;
        int paintedTwips;
    };
    // Box: TX x W / 26.45 x s, unrounded; painted: the quotient rounded to a twip, then times s.
    const Case cases[] = {
        { 640, 2, 19205.67f, 19206 },
        { 640, 8, 76822.68f, 76824 },
        { 1000, 1, 15004.54f, 15005 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.pixels << " x" << k.factor);
        Put(Numbered(k.pixels, 2));
        window->ResizeImage(k.factor);
        EXPECT_NEAR(window->picImage->Width(), k.boxTwips, 0.01);
        EXPECT_EQ(window->picImage->width(), platform::TwipsToPixelsX(k.boxTwips));
        const platform::ZoomedSurface dc = window->picImage->hDC();
        EXPECT_EQ(dc.paintedWidth, platform::CLng(k.paintedTwips / 15.0));
        // The whole picture is stretched over the painted width: its last column ends the painting.
        EXPECT_EQ(Read(dc.paintedWidth - 1, 0), NumberedAt(k.pixels - 1, 0));
        EXPECT_EQ(Read(0, 0), NumberedAt(0, 0));
    }
}

// A zoom has to work with nothing loaded: the click commits the blank 37 by 37 working surface and
// shows it in its background colour. At 8x the side is 296 pixels, which still fits the viewport
// without bars.
TEST_F(ViewTest, ZoomBeforeAnyPictureShowsTheWorkingSurface)
{
    for (int factor : { 1, 2, 4, 8 }) {
        SCOPED_TRACE(testing::Message() << factor << "x");
        // A fresh window for each factor, so that the surface is uncommitted each time and the
        // click itself must do the commit.
        Open();
        const color::ColorValue grey = platform::ResolveColor(window->picImg->BackColor());
        EXPECT_TRUE(Click(ZoomButton(factor)).empty()) << "no message";
        EXPECT_EQ(window->currentScale, factor);
        const platform::Picture committed = window->picImg->GetPicture();
        ASSERT_EQ(committed.Image().size(), QSize(37, 37)) << "the working surface is committed";
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(platform::GetPixel(committed.ConstSurface(), x, y), grey);
        const int side = 37 * factor;
        EXPECT_EQ(window->picImage->size(), QSize(side, side));
        EXPECT_EQ(Read(0, 0), grey);
        EXPECT_EQ(Read(side - 1, side - 1), grey);
        EXPECT_EQ(Read(side, 0), -1);
        const QImage shown = Shown();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                ASSERT_EQ(platform::FromQColor(shown.pixelColor(x, y)), grey) << x << "," << y;
        ExpectAtTopLeft();
    }
}

// The list repeats 4 and 8 directly, because even a click on the factor already shown must go back
// to the top-left. A plain ResizeImage at the current factor keeps the position instead, as the
// redisplay test shows.
TEST_F(ViewTest, EveryZoomReturnsToTheTopLeftAndTheSameZoomShowsTheSame)
{
    Load(Numbered(100, 100));
    QImage firstFourTimes;
    for (int factor : { 8, 4, 4, 8, 8, 2, 8, 1 }) {
        SCOPED_TRACE(testing::Message() << factor << "x");
        // Scrolls away from the corner first, so that the return to it is a real move. At 4x the
        // picture is 400 pixels each way, wider than 373 but not higher than 429, so just the
        // horizontal bar is there to be moved.
        if (window->VScroll1->isVisible())
            window->VScroll1->setValue(window->VScroll1->Max() / 2);
        if (window->HScroll1->isVisible())
            window->HScroll1->setValue(window->HScroll1->Max() / 2);
        EXPECT_TRUE(Click(ZoomButton(factor)).empty());
        EXPECT_EQ(window->currentScale, factor);
        ExpectAtTopLeft();
        ExpectShownAt(factor, { 0, 0 }, QRect(0, 0, 40, 40));
        if (factor == 4) {
            if (firstFourTimes.isNull())
                firstFourTimes = Shown();
            else
                EXPECT_EQ(Shown(), firstFourTimes) << "the same zoom twice gives the same display";
        }
    }
}

// Sets the box size by hand, without a picture, to hit the limits to the twip. The cases share one
// window, so a bar shown for one case must be hidden and disabled again for a later one that has
// no need of it.
TEST_F(ViewTest, LayoutShowsTheBarsThePictureNeeds)
{
    struct Case {
        const char* name;
        float PW, PH;
        bool vertical, horizontal;
        int vMax, hMax, vLarge, hLarge;
    };
    // Each direction is compared with the full inner area, not with what the other bar leaves of
    // it. With both bars each range grows by the other's thickness: 100 + 255 = 355. The large
    // change is a fiftieth of the picture's extent: 9000 / 50 = 180, and 6436 / 50 = 128.72,
    // rounded to 129. The last case overhangs by 32767.4 twips, which still rounds to the largest
    // 16-bit value.
    const Case cases[] = {
        { "as high as the viewport", 1000, SH, false, false, 0, 0, 0, 0 },
        { "a twip higher", 1000, SH + 1, true, false, 1, 0, 129, 0 },
        { "a twip wider", SW + 1, 1000, false, true, 0, 1, 0, 112 },
        { "both bars", SW + 100, SH + 100, true, true, 355, 355, 131, 114 },
        { "wider, a strip under the bar", SW + 100, SH - 100, false, true, 0, 100, 0, 114 },
        { "higher, a strip under the bar", SW - 100, SH + 100, true, false, 100, 0, 131, 0 },
        { "9000 twips high", 1000, 9000, true, false, 2565, 0, 180, 0 },
        { "at the limit", 1000, SH + 32767.4f, true, false, 32767, 0, 784, 0 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        window->picImage->setWidth(k.PW);
        window->picImage->setHeight(k.PH);
        EXPECT_TRUE(LayOut().empty());
        ASSERT_EQ(window->VScroll1->isVisible(), k.vertical);
        EXPECT_EQ(window->VScroll1->isEnabled(), k.vertical);
        ASSERT_EQ(window->HScroll1->isVisible(), k.horizontal);
        EXPECT_EQ(window->HScroll1->isEnabled(), k.horizontal);
        const bool both = k.vertical && k.horizontal;
        EXPECT_EQ(window->Command1->isVisible(), both);
        if (k.vertical) {
            const auto* v = window->VScroll1;
            EXPECT_EQ(v->Max(), k.vMax);
            EXPECT_EQ(v->LargeChange(), k.vLarge);
            EXPECT_EQ(v->SmallChange(), 5);
            EXPECT_EQ(v->Left(), SW - Bar);
            EXPECT_EQ(v->Top(), 0);
            EXPECT_EQ(v->Width(), Bar);
            // With both bars shown each one stops short by the other's thickness, and Command1
            // covers the square left over.
            EXPECT_EQ(v->Height(), both ? SH - Bar : SH);
        }
        if (k.horizontal) {
            const auto* h = window->HScroll1;
            EXPECT_EQ(h->Max(), k.hMax);
            EXPECT_EQ(h->LargeChange(), k.hLarge);
            EXPECT_EQ(h->SmallChange(), 5);
            EXPECT_EQ(h->Left(), 0);
            EXPECT_EQ(h->Top(), SH - Bar);
            EXPECT_EQ(h->Height(), Bar);
            EXPECT_EQ(h->Width(), both ? SW - Bar : SW);
        }
        if (both) {
            const auto* c = window->Command1;
            EXPECT_EQ(c->Left(), SW - Bar);
            EXPECT_EQ(c->Top(), SH - Bar);
            EXPECT_EQ(c->Width(), Bar);
            EXPECT_EQ(c->Height(), Bar);
            // The corner box fills the square between the bars' ends, above the display picture.
            const QImage shown = Shown();
            const QPoint corner = window->Command1->geometry().center();
            EXPECT_EQ(
                platform::FromQColor(shown.pixelColor(corner)), platform::ResolveColor(window->Command1->BackColor()));
        }
        ExpectAtTopLeft();
    }
}

// Goes half a twip past the last case above. A range of 32767.5 would round to 32768, so the bar
// counts in steps of two twips, and 32767.5 / 2 = 16383.75 gives 16384.
TEST_F(ViewTest, LayoutBeyondTheRangeStepsInACoarserUnit)
{
    struct Case {
        const char* name;
        float PW, PH;
        int vMax, hMax; // in steps of two twips; 0 where the bar is not shown
    };
    // In the second case the horizontal range is 32600 + 255 = 32855 twips, or 16427.5 steps of
    // two. The vertical one, 355 twips, would fit with single twips but takes the same unit, 177.5
    // steps, which ends at 178.
    const Case cases[] = {
        { "half a twip beyond", 1000, SH + 32767.5f, 16384, 0 },
        // Each bar fits alone; the horizontal range with the vertical bar's thickness does not.
        { "beyond with the other bar", SW + 32600, SH + 100, 178, 16428 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The window is opened anew because the factor is expected to be 0, its value before a
        // zoom or a load has set one.
        Open();
        window->picImage->setWidth(k.PW);
        window->picImage->setHeight(k.PH);
        EXPECT_TRUE(LayOut().empty()) << "nothing is refused";
        EXPECT_EQ(window->currentScale, 0) << "no zoom was asked for";
        EXPECT_EQ(window->VScroll1->isVisible(), k.vMax != 0);
        EXPECT_EQ(window->HScroll1->isVisible(), k.hMax != 0);
        if (k.vMax != 0) {
            EXPECT_EQ(window->VScroll1->Max(), k.vMax);
        }
        if (k.hMax != 0) {
            EXPECT_EQ(window->HScroll1->Max(), k.hMax);
        }
        ExpectAtTopLeft();
    }
}

// Works at one twip a step, so a bar's value is the picture's offset in twips: 600 is 40 pixels up
// and 750 is 50 pixels to the left.
TEST_F(ViewTest, ScrollBarsMoveThePicture)
{
    Load(Numbered(100, 100));
    ASSERT_TRUE(Click(window->cmd8x).empty());
    auto* v = window->VScroll1;
    auto* h = window->HScroll1;
    ASSERT_TRUE(v->isVisible() && h->isVisible());
    // 100 pixels at 8x are 12004.54 twips; each range includes the other bar's thickness.
    EXPECT_EQ(v->Max(), 5825);
    EXPECT_EQ(h->Max(), 6665);
    EXPECT_EQ(v->LargeChange(), 240);

    v->setValue(600);
    EXPECT_EQ(window->picImage->Top(), -600);
    h->setValue(750);
    EXPECT_EQ(window->picImage->Left(), -750);
    EXPECT_EQ(window->picImage->pos(), QPoint(-50, -40));
    ExpectShownAt(8, { -50, -40 }, QRect(0, 0, 60, 60));

    // Dragging the thumb moves the picture all along, not only when it is let go.
    v->setSliderDown(true);
    v->QScrollBar::setValue(900);
    EXPECT_EQ(window->picImage->Top(), -900);
    v->QScrollBar::setValue(1200);
    EXPECT_EQ(window->picImage->Top(), -1200);
    v->setSliderDown(false);
    EXPECT_EQ(window->picImage->Top(), -1200);

    // A click on the bar's lower arrow steps it by SmallChange.
    testsupport::ClickAsUser(v, QPoint(v->width() / 2, v->height() - 4));
    EXPECT_EQ(v->Value(), 1205);
    EXPECT_EQ(window->picImage->Top(), -1205);

    // The small step takes the value from 750 to 755, and the page step then lowers it by 240 to
    // 515.
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(window->picImage->Left(), -755);
    h->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(window->picImage->Left(), -(755 - h->LargeChange()));
    h->setValue(h->Max());
    // At Max the right edge of the picture meets the vertical bar.
    EXPECT_NEAR(window->picImage->Left() + window->picImage->Width(), SW - Bar, 0.5);
}

// Unlike a click on a zoom button, ResizeImage with the factor already in use must leave bars,
// ranges and position alone. Otherwise the view would jump to the corner after each pixel
// operation.
TEST_F(ViewTest, RedisplayKeepsTheScrollPositionAndShowsWhatWasDrawn)
{
    Load(Numbered(100, 100));
    ASSERT_TRUE(Click(window->cmd8x).empty());
    window->VScroll1->setValue(600);
    window->HScroll1->setValue(750);
    const int vMax = window->VScroll1->Max();

    // A pixel operation draws on the working surface and ends with the redisplay at the current factor.
    platform::SetPixel(window->picImg->DrawingSurface(), 10, 8, 0x000000FF);
    EXPECT_EQ(Read(80, 64), NumberedAt(10, 8)) << "the display changes only at the commit";
    EXPECT_TRUE(testsupport::CaptureMessages([&] { window->ResizeImage(window->currentScale); }).empty());

    EXPECT_EQ(platform::GetPixel(window->picImg->GetPicture().ConstSurface(), 10, 8), 0x000000FF);
    EXPECT_EQ(window->VScroll1->Value(), 600);
    EXPECT_EQ(window->HScroll1->Value(), 750);
    EXPECT_EQ(window->VScroll1->Max(), vMax);
    EXPECT_EQ(window->picImage->Top(), -600);
    EXPECT_EQ(window->picImage->Left(), -750);
    EXPECT_EQ(window->picImage->pos(), QPoint(-50, -40));
    for (int y = 64; y < 72; ++y)
        for (int x = 80; x < 88; ++x)
            EXPECT_EQ(Read(x, y), 0x000000FF);
    const QImage shown = Shown();
    // With the picture at (-50, -40), display pixel (80, 64) appears at viewport pixel (30, 24).
    // The pixel to its left belongs to picture column 9 and must be untouched.
    EXPECT_EQ(platform::FromQColor(shown.pixelColor(80 - 50, 64 - 40)), 0x000000FF);
    EXPECT_EQ(platform::FromQColor(shown.pixelColor(80 - 51, 64 - 40)), NumberedAt(9, 8));
}

// Blackens one pixel and lets the replacement turn it white. The pixel lies inside the part in
// view after scrolling, so the result can be read without moving the bars.
TEST_F(ViewTest, ReplaceKeepsTheFactorAndTheScrollPosition)
{
    QImage picture = Numbered(100, 100);
    picture.setPixel(10, 8, qRgb(0, 0, 0));
    Load(picture);
    ASSERT_TRUE(Click(window->cmd8x).empty());
    window->VScroll1->setValue(600);
    window->HScroll1->setValue(750);
    // The button is enabled by hand since no pick comes before it; Qt delivers no clicks to a
    // disabled widget.
    window->cmdReplace->setEnabled(true);

    EXPECT_TRUE(Click(window->cmdReplace).empty());
    EXPECT_EQ(window->currentScale, 8);
    EXPECT_EQ(window->VScroll1->Value(), 600);
    EXPECT_EQ(window->HScroll1->Value(), 750);
    EXPECT_EQ(window->picImage->pos(), QPoint(-50, -40));
    EXPECT_EQ(window->picImage->size(), QSize(800, 800));
    EXPECT_EQ(ShownAt({ 80 - 50, 64 - 40 }), 0x00FFFFFF) << "the black pixel took the replacing colour";
    EXPECT_EQ(ShownAt({ 88 - 50, 64 - 40 }), NumberedAt(11, 8));
}

// Clicks 8x from inside the replacement, while Click on cmdReplace is still running. The zoom must
// commit a half-done surface, and the scan must then finish at 8x and not at the factor it started
// with.
TEST_F(ViewTest, ZoomDuringAScanShowsThePartialResultAndTheScanEndsAtThatFactor)
{
    QImage black(10, 10, QImage::Format_RGB32);
    black.fill(Qt::black);
    Load(black);
    window->cmdReplace->setEnabled(true);
    // The callback stores its findings in these flags and they are checked after the scan. Two of
    // them start as false, so the test also fails if the callback never runs.
    bool partial = false;
    bool sameAsCommitted = true;
    bool displayWaited = false;
    platform::RunAtYield(40, [&] {
        // Until something commits, the display still shows the picture as it was before the scan.
        displayWaited = platform::GetPixel(window->picImg->hDC().picture, 0, 0) == 0x00FFFFFF && Read(0, 0) == 0;
        QTest::mouseClick(window->cmd8x, Qt::LeftButton);
        // The zoom committed what the scan has drawn so far, and the display shows that at 8x.
        const platform::Picture committed = window->picImg->GetPicture();
        bool white = false, stillBlack = false;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const color::ColorValue c = platform::GetPixel(committed.ConstSurface(), x, y);
                white |= c == 0x00FFFFFF;
                stillBlack |= c == 0;
                // Reads the bottom-right display pixel of each 8 by 8 block, for instance (7, 7)
                // for picture pixel (0, 0), so a block that is shifted or too small shows up.
                sameAsCommitted &= Read(8 * x + 7, 8 * y + 7) == c;
            }
        partial = white && stillBlack;
    });
    EXPECT_TRUE(Click(window->cmdReplace).empty());
    EXPECT_TRUE(displayWaited);
    EXPECT_TRUE(partial);
    EXPECT_TRUE(sameAsCommitted);
    EXPECT_EQ(window->currentScale, 8);
    EXPECT_EQ(window->picImage->size(), QSize(80, 80));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(Read(x, y), 0x00FFFFFF) << x << "," << y;
}

// Puts the step from one unit to the next between two neighbouring heights. 39130.43 - 6435 =
// 32695.43 still fits; 39252.93 - 6435 = 32817.93 does not, and in steps of two it gives 16409. At
// 80 pixels wide no horizontal bar adds to the range.
TEST_F(ViewTest, EightTimesStepsInACoarserUnitOnceThePictureOutgrowsTheRange)
{
    struct Case {
        int height;
        int unit; // twips per scroll step
        int vMax;
        int shownHeight; // eight times the 1x display, which is 0.03 % larger than the picture
    };
    // 326 pixels at 8x are 39130.43 twips high, which one-twip steps still reach; 327 are 39252.93, beyond the
    // 16-bit range of the bar, and step by two twips.
    const Case cases[] = { { 326, 1, 32695, 2609 }, { 327, 2, 16409, 2617 } };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.height);
        Open();
        ASSERT_TRUE(Load(Numbered(10, k.height)).empty());
        EXPECT_TRUE(Click(window->cmd8x).empty()) << "nothing is refused";
        EXPECT_EQ(window->currentScale, 8);
        EXPECT_EQ(window->picImage->size(), QSize(80, k.shownHeight));
        EXPECT_EQ(window->VScroll1->Max(), k.vMax);
        ExpectEveryCornerReachable(10, k.height, k.unit);
        EXPECT_TRUE(testsupport::CaptureMessages([&] { window->ResizeImage(window->currentScale); }).empty())
            << "the redisplay after the next operation";
        EXPECT_EQ(window->picImage->size(), QSize(80, k.shownHeight));
    }
}

// Looks at the same limit at 1x, where loading and the 1x button both report factor 1 but give
// boxes of slightly different size. 2557 columns are 38355 twips as loaded and overhang by 32760;
// the button's box overhangs by more than 32767.
TEST_F(ViewTest, EveryPixelOfAPictureTooLargeForOneTwipStepsCanBeReachedAndPicked)
{
    struct Case {
        int width, height;
        int unitAsLoaded, unitAtOneTimes; // twips per scroll step
    };
    // At 15 twips a pixel: 2557 columns fit the range as loaded (their own size) but not after the 1x button, which
    // makes the display 0.03 % larger; likewise 2613 rows. 2558 columns and 2614 rows fit neither way.
    const Case cases[] = {
        { 2557, 10, 1, 2 },
        { 2558, 10, 2, 2 },
        { 10, 2613, 1, 2 },
        { 10, 2614, 2, 2 },
        { 4000, 3000, 2, 2 },
        { 11314, 11314, 6, 6 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        Open();
        ASSERT_TRUE(Load(Numbered(k.width, k.height)).empty()) << "nothing is refused";
        EXPECT_EQ(window->currentScale, 1);
        ExpectEveryCornerReachable(k.width, k.height, k.unitAsLoaded);
        ASSERT_TRUE(Click(window->cmd1X).empty()) << "nothing is refused at 1x either";
        EXPECT_EQ(window->currentScale, 1);
        ExpectEveryCornerReachable(k.width, k.height, k.unitAtOneTimes);
    }
}

// Larger factors need coarser steps, and the larger overhang sets the unit for both bars. For 4000
// columns at 8x it is about 474800 twips, 14.5 times the range, so the unit is 15, although the
// 3000 rows alone would need just 11.
TEST_F(ViewTest, PhotosAndScansZoomToEveryFactorWithEveryCornerReachableAndPickedExactly)
{
    struct Case {
        int width, height;
        int units[4]; // twips per scroll step at 1x, 2x, 4x and 8x
    };
    const Case cases[] = {
        { 4000, 3000, { 2, 4, 8, 15 } },
        { 11000, 8000, { 5, 10, 20, 41 } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        Open();
        ASSERT_TRUE(Load(Numbered(k.width, k.height)).empty());
        const int factors[] = { 1, 2, 4, 8 };
        for (std::size_t i = 0; i < std::size(factors); ++i) {
            const int factor = factors[i];
            SCOPED_TRACE(testing::Message() << factor << "x");
            ASSERT_TRUE(Click(ZoomButton(factor)).empty()) << "nothing is refused";
            EXPECT_EQ(window->currentScale, factor);
            // Must come before the corner check, which moves the bars to Max; the click of the
            // next round brings the picture back to the corner.
            ExpectAtTopLeft();
            ExpectEveryCornerReachable(k.width, k.height, k.units[i]);
        }
    }
}

// Tries eight keys on three bars, the tolerance bar included, and checks both the value and what
// the window did with it. At 8x these two scroll bars step by single twips, which the comparisons
// of Left and Top with -v rely on.
TEST_F(ViewTest, KeysMoveEveryBarTheWayEveryDesktopDoes)
{
    Load(Numbered(100, 100));
    ASSERT_TRUE(Click(window->cmd8x).empty());
    enum Step { SmallDown, SmallUp, LargeDown, LargeUp, ToMin, ToMax };
    struct Key {
        Qt::Key key;
        Step step;
    };
    // Left and Up lower the value, Right and Down raise it, on either orientation.
    const Key keys[] = {
        { Qt::Key_Right, SmallUp },
        { Qt::Key_Down, SmallUp },
        { Qt::Key_Left, SmallDown },
        { Qt::Key_Up, SmallDown },
        { Qt::Key_PageDown, LargeUp },
        { Qt::Key_PageUp, LargeDown },
        { Qt::Key_Home, ToMin },
        { Qt::Key_End, ToMax },
    };
    // Inside this test the name hides the constant Bar.
    struct Bar {
        platform::ScrollBar* bar;
        int middle;
        // What the bar's Change did with the value it settled on.
        std::function<bool(int)> followed;
    };
    const Bar bars[] = {
        { window->hsbTolerance, 48,
            [&](int v) { return window->lblTol->Caption() == QString::number(v) && window->intTolerance == v - 1; } },
        { window->HScroll1, 3000, [&](int v) { return window->picImage->Left() == -v; } },
        { window->VScroll1, 3000, [&](int v) { return window->picImage->Top() == -v; } },
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.bar->objectName().toStdString());
        // A large step from the middle must stay within the range on both sides. Otherwise the bar
        // would stop at its end and the expected sum or difference would be wrong.
        ASSERT_LT(b.bar->Min() + b.bar->LargeChange(), b.middle);
        ASSERT_GT(b.bar->Max() - b.bar->LargeChange(), b.middle);
        for (const Key& k : keys) {
            SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
            b.bar->setValue(b.middle);
            b.bar->setFocus();
            QTest::keyClick(b.bar, k.key);
            const int small = b.bar->SmallChange(), large = b.bar->LargeChange();
            const int expected = k.step == SmallUp ? b.middle + small
                : k.step == SmallDown              ? b.middle - small
                : k.step == LargeUp                ? b.middle + large
                : k.step == LargeDown              ? b.middle - large
                : k.step == ToMin                  ? b.bar->Min()
                                                   : b.bar->Max();
            EXPECT_EQ(b.bar->Value(), expected);
            EXPECT_TRUE(b.followed(expected));
        }
    }
}

// Steps down through the reduced views and checks at several places that a pick returns the
// picture pixel on display, although many picture pixels have none of their own there.
TEST_F(ViewTest, OverviewsShowThePictureSmallerAndPicksTakeThePixelShown)
{
    struct Case {
        int width, height;
    };
    for (const Case& k : { Case { 4000, 3000 }, Case { 11000, 8000 } }) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        Open();
        ASSERT_TRUE(Load(Numbered(k.width, k.height)).empty());
        // Computes the expected factor from the 1x box and the viewport, through the view
        // functions and not as a fixed number. It stands twice at the end of the steps because
        // another Ctrl+Minus must not go below it.
        const view::ZoomFactor whole = view::WholePicture(window->picContain->ScaleWidth(),
            window->picContain->ScaleHeight(), view::ZoomedBoxExtent(15, window->picImg->GetPicture().Width(), 1),
            view::ZoomedBoxExtent(15, window->picImg->GetPicture().Height(), 1));
        // Ctrl+Minus from 1x: a half, a quarter, an eighth, then the whole picture, which is smaller still here.
        const view::ZoomFactor steps[] = { { 1, 2 }, { 1, 4 }, { 1, 8 }, whole, whole };
        for (const view::ZoomFactor& z : steps) {
            SCOPED_TRACE(testing::Message() << z.numerator << "/" << z.denominator);
            EXPECT_TRUE(testsupport::CaptureMessages([&] {
                QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
            }).empty());
            ASSERT_TRUE(window->CurrentZoom() == z);
            // The 1x display is 0.03 % larger than the picture.
            EXPECT_NEAR(window->picImage->width(), k.width * z.Value(), k.width * z.Value() * 0.0004 + 1);
            EXPECT_NEAR(window->picImage->height(), k.height * z.Value(), k.height * z.Value() * 0.0004 + 1);
            auto* v = window->VScroll1;
            auto* h = window->HScroll1;
            // Even an eighth of 4000 columns is 500 pixels against 373 in the viewport, so the
            // last fixed step still needs a bar.
            EXPECT_EQ(z == whole, !v->isVisible() && !h->isVisible()) << "only the whole picture needs no bar";
            const platform::ZoomedSurface dc = window->picImage->hDC();
            const int right = std::min(dc.paintedWidth, dc.width) - 1,
                      bottom = std::min(dc.paintedHeight, dc.height) - 1;
            // Read at the position the zoom left, before the bars are moved. A point past the
            // painted edge is left out, as there is no picture pixel to compare it with.
            const QPoint middle = window->picImage->mapFrom(window->picContain->Client(), QPoint(150, 170));
            if (middle.x() <= right && middle.y() <= bottom)
                ExpectPickShows(middle, k.width, k.height);
            // Zooming by key keeps the centre and can leave the bars in mid-range, so the corner
            // has to be brought into view first.
            if (v->isVisible())
                v->setValue(0);
            if (h->isVisible())
                h->setValue(0);
            ExpectPickShows({ 0, 0 }, k.width, k.height);
            if (v->isVisible())
                v->setValue(v->Max());
            if (h->isVisible())
                h->setValue(h->Max());
            ExpectPickShows({ right, bottom }, k.width, k.height);
            // The last column is on display at a half but not at a quarter: 4000 columns painted
            // on 1000 give 1999 * 4000 / 2000 = 3998 for the last display column, not 3999.
            // clrToReplace still holds the pick just made.
            if (z.denominator == 2) {
                EXPECT_EQ(window->clrToReplace->BackColor(), NumberedAt(k.width - 1, k.height - 1))
                    << "at a half the last pixel is still shown";
            }
        }
        EXPECT_TRUE(testsupport::CaptureMessages([&] {
            QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
        }).empty());
        EXPECT_TRUE(window->CurrentZoom() == whole) << "Ctrl+0 shows the whole picture at once";
        EXPECT_TRUE(Click(window->cmd2X).empty());
        EXPECT_TRUE(window->CurrentZoom() == (view::ZoomFactor { 2, 1 })) << "the buttons leave the overview";
        EXPECT_EQ(window->currentScale, 2);
    }
}

// Notes the picture point under the cursor before each notch and asks afterwards where that point
// is shown. The point is taken anew each time, so the allowed pixel of error does not add up over
// the twelve notches.
TEST_F(ViewTest, ZoomByWheelKeepsThePointUnderTheCursorWithinAPixel)
{
    struct Case {
        int width, height;
    };
    for (const Case& k : { Case { 4000, 3000 }, Case { 11000, 8000 } }) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        Open();
        ASSERT_TRUE(Load(Numbered(k.width, k.height)).empty());
        // Away from the picture's edges, so that even an eighth of it can be scrolled to keep the point.
        window->VScroll1->setValue(window->VScroll1->Max() / 2);
        window->HScroll1->setValue(window->HScroll1->Max() / 2);
        const QPoint cursor(150, 170);
        // In from 1x to 8x, out to an eighth, in again to 1x; each step keeps the point under the cursor.
        const int notches[] = { 1, 1, 1, -1, -1, -1, -1, -1, -1, 1, 1, 1 };
        for (int notch : notches) {
            const view::ZoomFactor before = window->CurrentZoom();
            SCOPED_TRACE(testing::Message() << "from " << before.numerator << "/" << before.denominator);
            const QPointF point = PointAt(cursor, k.width);
            const QSize viewport = window->picContain->Client()->size();
            ZoomWheelAt(cursor, notch);
            const view::ZoomFactor after = window->CurrentZoom();
            EXPECT_FALSE(after == before);
            // Where the display is smaller than the viewport there is nothing to scroll: it stays at the corner.
            const QPointF shown = ShownPoint(point, k.width);
            // The margin of 20 pixels is more than a bar's 17, so an axis is judged where there is
            // clearly something to scroll. At an eighth, 4000 by 3000 shows as 500 by 375: the
            // width is checked and the height is not.
            if (window->picImage->width() > viewport.width() + 20) {
                EXPECT_NEAR(shown.x(), cursor.x(), 1.0);
            }
            if (window->picImage->height() > viewport.height() + 20) {
                EXPECT_NEAR(shown.y(), cursor.y(), 1.0);
            }
        }
        // Three notches in, six out and three in cancel out, so the factor must be the one the
        // picture was loaded with.
        EXPECT_TRUE(window->CurrentZoom() == (view::ZoomFactor {}));
    }
}

// The keyboard has no cursor position to hold, so the point in the middle of the viewport is
// followed instead. The bars start at a third and a half of their ranges, well away from the ends
// that would limit the scrolling.
TEST_F(ViewTest, ZoomByKeysKeepsTheViewportsCentre)
{
    ASSERT_TRUE(Load(Numbered(4000, 3000)).empty());
    window->VScroll1->setValue(window->VScroll1->Max() / 3);
    window->HScroll1->setValue(window->HScroll1->Max() / 2);
    // The whole inner area counts, including the strips the bars cover, so the centre is the same
    // at each step.
    const QSize inner = window->picContain->Client()->size();
    const QPoint centre(inner.width() / 2, inner.height() / 2);
    struct Step {
        Qt::Key key;
        view::ZoomFactor zoom;
    };
    // Plus and Equal both zoom in, and the steps pass from enlargements through 1x to a reduced
    // view. Even at a half the display is about 2000 by 1500 pixels, so both directions can still
    // be scrolled.
    const Step steps[] = { { Qt::Key_Plus, { 2, 1 } }, { Qt::Key_Equal, { 4, 1 } }, { Qt::Key_Minus, { 2, 1 } },
        { Qt::Key_Minus, { 1, 1 } }, { Qt::Key_Minus, { 1, 2 } } };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        const QPointF point = PointAt(centre, 4000);
        QTest::keyClick(window.get(), step.key, Qt::ControlModifier);
        ASSERT_TRUE(window->CurrentZoom() == step.zoom);
        const QPointF shown = ShownPoint(point, 4000);
        EXPECT_NEAR(shown.x(), centre.x(), 1.0);
        EXPECT_NEAR(shown.y(), centre.y(), 1.0);
    }
}

// The redisplay after a replacement must use the reduced factor and not fall back to a
// whole-number one. 2000 columns are painted on 1000, so display pixel (0, 0) samples picture
// pixel (1, 1), the one made black.
TEST_F(ViewTest, ReplaceInAnOverviewKeepsTheOverview)
{
    QImage picture = Numbered(2000, 2000);
    // At a half the display's first pixel shows the picture's second.
    picture.setPixel(1, 1, qRgb(0, 0, 0));
    Load(picture);
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    ASSERT_TRUE(window->CurrentZoom() == (view::ZoomFactor { 1, 2 }));
    window->cmdReplace->setEnabled(true);
    EXPECT_TRUE(Click(window->cmdReplace).empty());
    EXPECT_TRUE(window->CurrentZoom() == (view::ZoomFactor { 1, 2 }));
    EXPECT_EQ(window->picImage->width(), 1000);
    EXPECT_EQ(ShownAt({ 0, 0 }), 0x00FFFFFF) << "the black pixel took the replacing colour";
}
