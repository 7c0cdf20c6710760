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
