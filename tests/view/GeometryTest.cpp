#include "view/Geometry.h"

#include "platform/core/Numeric.h"

#include <gtest/gtest.h>

using platform::CInt;
using view::PaintedExtent;
using view::PlanScrollLayout;
using view::ZoomedBoxExtent;

TEST(ZoomedDisplay, BoxAndPaintedSizesAreComputedApart)
{
    struct Case {
        std::int32_t himetric;
        std::int16_t scale;
        float box;
        std::int32_t painted;
    };
    const Case cases[] = {
        { 26458, 1, 15004.54f, 15005 }, // 1000 pixels, a little more than 15 twips a pixel
        { 16933, 1, 9602.836f, 9603 },
        { 16933, 2, 19205.67f, 19206 },
        { 16933, 8, 76822.68f, 76824 },
        { 8625, 8, 39130.43f, 39128 },
        { 0, 4, 0.0f, 0 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.himetric << " x" << k.scale);
        EXPECT_NEAR(ZoomedBoxExtent(15, k.himetric, k.scale), k.box, 0.01);
        EXPECT_EQ(PaintedExtent(15, k.himetric, k.scale), k.painted);
    }
    EXPECT_THROW(PaintedExtent(15, 2000000000, 8), platform::RuntimeError) << "32-bit overflow of the product";
}

TEST(Viewport, BarsAppearOnlyForALargerPicture)
{
    const float SW = 5595, SH = 6435;
    struct Case {
        float PW, PH;
        bool vertical, horizontal;
        double vMax, hMax;
    };
    const Case cases[] = {
        { 100, SH, false, false, 0, 0 }, { 100, SH + 1, true, false, 1, 0 }, { SW + 1, 100, false, true, 0, 1 },
        { SW + 100, SH + 100, true, true, 355, 355 }, // each range includes the other bar's 255 twips
        { SW + 100, SH - 100, false, true, 0, 100 }, // a strip under the bar cannot be scrolled into view
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.PW << " x " << k.PH);
        const auto l = PlanScrollLayout(SW, SH, k.PW, k.PH, 255, 255);
        EXPECT_EQ(l.vertical, k.vertical);
        EXPECT_EQ(l.horizontal, k.horizontal);
        if (k.vertical) {
            EXPECT_EQ(CInt(l.verticalMax), k.vMax);
        }
        if (k.horizontal) {
            EXPECT_EQ(CInt(l.horizontalMax), k.hMax);
        }
        if (k.vertical && k.horizontal) {
            EXPECT_EQ(l.verticalHeight, SH - 255);
            EXPECT_EQ(l.horizontalWidth, SW - 255);
            EXPECT_EQ(l.cornerLeft, SW - 255);
            EXPECT_EQ(l.cornerTop, SH - 255);
            EXPECT_EQ(l.cornerWidth, 255);
            EXPECT_EQ(l.cornerHeight, 255);
        }
    }
    EXPECT_EQ(CInt(PlanScrollLayout(SW, SH, 100, 9000, 255, 255).verticalLargeChange), 180);
}

TEST(Viewport, SixteenBitRangeLimitsTheDisplay)
{
    const float SW = 5595, SH = 6435;
    // An excess of 32767.4 twips still fits; 32767.5 rounds to 32768 and is refused.
    EXPECT_EQ(CInt(PlanScrollLayout(SW, SH, 100, SH + 32767.4f, 255, 255).verticalMaxAlone), 32767);
    EXPECT_THROW(CInt(PlanScrollLayout(SW, SH, 100, SH + 32767.5f, 255, 255).verticalMaxAlone), platform::RuntimeError);
    struct Case {
        int pixels;
        std::int16_t scale;
        bool fits;
        int max;
    };
    // Heights of pictures at 15 twips a pixel, laid out as loaded (their own size) or after a zoom.
    const Case cases[] = {
        { 326, 8, true, 32695 },
        { 327, 8, false, 0 },
        { 2613, 0, true, 32760 }, // after loading: 2613 x 15 twips
        { 2613, 1, false, 0 }, // the 1x button makes it 39207.56 twips
        { 2614, 0, false, 0 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.pixels << " x" << k.scale);
        const std::int32_t himetric = static_cast<std::int32_t>(std::llround(k.pixels * 2540.0 / 96.0));
        const float PH = k.scale == 0 ? k.pixels * 15.0f : ZoomedBoxExtent(15, himetric, k.scale);
        const double excess = PlanScrollLayout(SW, SH, 100, PH, 255, 255).verticalMaxAlone;
        if (k.fits) {
            EXPECT_EQ(CInt(excess), k.max);
        } else {
            EXPECT_THROW(CInt(excess), platform::RuntimeError);
        }
    }
}

TEST(Viewport, TooLargeForOneTwipStepsScrollsInTheSmallestUnitThatFits)
{
    const float SW = 5595, SH = 6435;
    struct Case {
        const char* name;
        float PW, PH;
        std::int32_t unit;
        int vMax, hMax; // in steps of the unit; 0 where the bar is not shown
    };
    // Pictures at 15 twips a pixel as loaded (their own size).
    const Case cases[] = {
        { "fits: 2557 wide", 2557 * 15, 150, 1, 0, 32760 },
        { "fits: 2613 high", 150, 2613 * 15, 1, 32760, 0 },
        { "fits at the last twip", 100, SH + 32767.4f, 1, 32767, 0 },
        { "2558 wide", 2558 * 15, 150, 2, 0, 16388 }, // 32775 twips: 16387.5 steps, the last one shorter
        { "2614 high", 150, 2614 * 15, 2, 16388, 0 },
        { "4000 x 3000", 4000 * 15, 3000 * 15, 2, 19410, 27330 }, // each range includes the other bar
        { "11314 x 11314", 11314 * 15, 11314 * 15, 6, 27255, 27395 },
        { "exactly twice the range", 100, SH + 2 * 32767, 2, 32767, 0 },
        { "a twip more than twice", 100, SH + 2 * 32767 + 1, 3, 21845, 0 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto l = PlanScrollLayout(SW, SH, k.PW, k.PH, 255, 255);
        const view::ScrollUnit u = view::ChooseScrollUnit(l);
        EXPECT_EQ(u.twips, k.unit);
        struct Bar {
            bool shown;
            double excess;
            std::int32_t reach;
            int max;
        };
        for (const Bar& bar : { Bar { l.vertical, l.verticalMax, u.verticalReach, k.vMax },
                 Bar { l.horizontal, l.horizontalMax, u.horizontalReach, k.hMax } }) {
            EXPECT_EQ(bar.shown, bar.max != 0);
            if (!bar.shown)
                continue;
            const std::int16_t max = CInt(view::MaxInUnits(bar.excess, u.twips));
            EXPECT_EQ(max, bar.max);
            // At Max the far edge is reached to the twip, however the steps divide the excess; a step before it,
            // it is not yet.
            EXPECT_EQ(
                view::ScrollOffset(max, u.twips, bar.reach), u.twips == 1 ? platform::CLng(bar.excess) : bar.reach);
            if (u.twips > 1) {
                EXPECT_EQ(bar.reach, platform::CLng(bar.excess));
                EXPECT_LT(view::ScrollOffset(static_cast<std::int16_t>(max - 1), u.twips, bar.reach), bar.reach);
            }
        }
    }
}

TEST(Viewport, StepsKeepTheirTwipsInACoarserUnit)
{
    struct Case {
        double twips;
        std::int32_t unit;
        int setting;
    };
    const Case cases[] = {
        { 5, 1, 5 }, // one-twip steps: the settings are the twips themselves
        { 900, 1, 900 },
        { 5, 2, 2 }, // 2.5 steps, rounded to even
        { 5, 6, 1 }, // never less than one step
        { 5, 19, 1 },
        { 900, 2, 450 },
        { 3394.2, 6, 566 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.twips << " twips in steps of " << k.unit);
        EXPECT_EQ(CInt(view::ChangeInUnits(k.twips, k.unit)), k.setting);
    }
    // One-twip steps move the picture by Value itself; coarser ones by Value steps, up to the bar's reach.
    EXPECT_EQ(view::ScrollOffset(1234, 1, 0), 1234);
    EXPECT_EQ(view::ScrollOffset(1234, 2, 54660), 2468);
    EXPECT_EQ(view::ScrollOffset(16388, 2, 32775), 32775);
    EXPECT_EQ(view::ScrollOffset(32767, 6, 164370), 164370);
}

TEST(Zoom, FractionsBelowOneTimesDivideTheWholeFactorsArithmetic)
{
    struct Case {
        view::ZoomFactor zoom;
        float box;
        std::int32_t painted;
    };
    // 1000 pixels: 15004.54 twips at 1x, 15005 painted; a fraction divides both, the painted size rounded again.
    const Case cases[] = {
        { { 2, 1 }, 30009.07f, 30010 },
        { { 1, 2 }, 7502.268f, 7502 }, // 7502.5, rounded to even
        { { 1, 8 }, 1875.567f, 1876 },
        { { 3, 40 }, 1125.340f, 1125 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.zoom.numerator << "/" << k.zoom.denominator);
        EXPECT_NEAR(ZoomedBoxExtent(15, 26458, k.zoom), k.box, 0.01);
        EXPECT_EQ(PaintedExtent(15, 26458, k.zoom), k.painted);
    }
    EXPECT_EQ(PaintedExtent(15, 26, view::ZoomFactor { 1, 8 }), 15) << "never below a pixel";
    EXPECT_EQ(PaintedExtent(15, 0, view::ZoomFactor { 1, 8 }), 0);
}

TEST(Zoom, WholePictureIsTheLargestFactorUpToOneThatFits)
{
    struct Case {
        float boxWidth, boxHeight;
        view::ZoomFactor whole;
    };
    const Case cases[] = {
        { 5000, 6000, { 1, 1 } }, // fits at 1x
        { 60018.75f, 45014.19f, { 5595, 60019 } }, // 4000 x 3000: the width limits
        { 6000, 64350, { 1, 10 } }, // the height limits
        { 11190, 6435, { 1, 2 } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.boxWidth << " x " << k.boxHeight);
        const view::ZoomFactor whole = view::WholePicture(5595, 6435, k.boxWidth, k.boxHeight);
        EXPECT_EQ(whole.numerator, k.whole.numerator);
        EXPECT_EQ(whole.denominator, k.whole.denominator);
        EXPECT_LE(k.boxWidth * whole.Value(), 5595);
        EXPECT_LE(k.boxHeight * whole.Value(), 6435);
    }
}

TEST(Zoom, KeysAndWheelStepThroughTheFactorsStoppingAtEitherEnd)
{
    using Z = view::ZoomFactor;
    struct Case {
        const char* name;
        Z current, whole;
        int steps;
        Z expected;
    };
    const Case cases[] = {
        { "in from 1x", { 1, 1 }, { 1, 1 }, 1, { 2, 1 } },
        { "out from 1x", { 1, 1 }, { 1, 1 }, -1, { 1, 2 } },
        { "two notches in", { 1, 2 }, { 1, 1 }, 2, { 2, 1 } },
        { "beyond 8x", { 8, 1 }, { 1, 1 }, 1, { 8, 1 } },
        { "out to the whole picture below 1/8", { 1, 8 }, { 1, 11 }, -1, { 1, 11 } },
        { "nothing below the whole picture", { 1, 11 }, { 1, 11 }, -1, { 1, 11 } },
        { "the whole picture between 1/4 and 1/2", { 1, 2 }, { 1, 3 }, -1, { 1, 3 } },
        { "and from there", { 1, 3 }, { 1, 3 }, -1, { 1, 4 } },
        { "a whole picture that is a step", { 1, 2 }, { 2, 4 }, -1, { 1, 4 } },
        { "in from between steps", { 3, 10 }, { 1, 1 }, 1, { 1, 2 } },
        { "out from between steps", { 3, 10 }, { 1, 1 }, -1, { 1, 4 } },
        { "1/8 stays reachable below a whole picture of 1/5", { 1, 5 }, { 1, 5 }, -1, { 1, 8 } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Z z = view::StepZoom(k.current, k.whole, k.steps);
        EXPECT_TRUE(z == k.expected) << z.numerator << "/" << z.denominator;
    }
}

TEST(Zoom, ThePointUnderTheCursorStaysWhereItIs)
{
    // At 100 twips from the corner, scrolled by 400 over a display of 2000: the point 500 along, a quarter of it.
    EXPECT_DOUBLE_EQ(view::OffsetKeepingPoint(100, 400, 2000, 4000, 1e9), 900);
    EXPECT_DOUBLE_EQ(view::OffsetKeepingPoint(100, 400, 2000, 1000, 1e9), 150);
    EXPECT_DOUBLE_EQ(view::OffsetKeepingPoint(100, 0, 2000, 1000, 1e9), 0) << "never before the picture's edge";
    EXPECT_DOUBLE_EQ(view::OffsetKeepingPoint(1900, 1000, 3000, 6000, 3500), 3500) << "nor beyond the bar's reach";
}

TEST(Zoom, ACursorCellIsAPicturePixelOrBelowOneTimesADisplayPixel)
{
    struct Case {
        const char* name;
        view::DisplayAxis axis;
        std::int32_t cells;
        std::int32_t cell, first, last; // a cell and the display pixels it spans
    };
    const Case cases[] = {
        { "1x", { 10, 10, 10 }, 10, 3, 3, 3 },
        { "4x", { 10, 40, 40 }, 10, 3, 12, 15 },
        // 600 pixels painted over 2401: a pixel's span drifts by one now and then; the last spans 2397 to 2400.
        { "4x and a pixel more, first", { 600, 2401, 2401 }, 600, 0, 0, 3 },
        { "4x and a pixel more, last", { 600, 2401, 2401 }, 600, 599, 2397, 2400 },
        { "the box a pixel short of the painting", { 600, 2401, 2400 }, 600, 599, 2397, 2399 },
        { "below 1x", { 4000, 500, 500 }, 500, 499, 499, 499 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.axis.Cells(), k.cells);
        EXPECT_EQ(k.axis.First(k.cell), k.first);
        EXPECT_EQ(k.axis.Last(k.cell), k.last);
        for (std::int32_t d = k.first; d <= k.last; ++d)
            EXPECT_EQ(k.axis.CellAt(d), k.cell) << d;
        if (k.first > 0) {
            EXPECT_EQ(k.axis.CellAt(k.first - 1), k.cell - 1);
        }
    }
}
