/*
 * Checks how a packed colour is split into channels, how a tolerance widens those channels into
 * windows, and how a pixel is then tested against the windows. One object carries the state
 * between the steps: the tolerance must be set before the bounds are worked out, and both bounds
 * and channels must be in place before the check. Tables of worked cases cover the edges, and a
 * last test sweeps the colour range.
 */
#include "color/Tolerance.h"

#include <gtest/gtest.h>

using color::Channels;
using color::ColorValue;
using color::RGB;
using color::SplitColor;
using color::ToleranceState;

TEST(ChannelSplit, BytesAndNegativeValues)
{
    struct Case {
        ColorValue c;
        int red, green, blue;
    };
    // Blue is whatever is left above the two low bytes and is not cut to a byte, so INT32_MIN /
    // 65536 gives -32768. For -256, division by 256 leaves no remainder and a green of -1, where a
    // mask would have given 255.
    const Case cases[] = {
        { 0, 0, 0, 0 },
        { 0x000000FF, 255, 0, 0 }, // pure red lives in the lowest byte
        { 0x00FF0000, 0, 0, 255 },
        { 0x00FFFFFF, 255, 255, 255 },
        { RGB(250, 3, 128), 250, 3, 128 },
        { -1, -1, 0, 0 }, // truncation, not masking
        { -256, 0, -1, 0 },
        { -65536, 0, 0, -1 },
        { INT32_MIN, 0, 0, -32768 },
        { INT32_MAX, 255, 255, 32767 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.c);
        const Channels s = SplitColor(k.c);
        EXPECT_EQ(s.red, k.red);
        EXPECT_EQ(s.green, k.green);
        EXPECT_EQ(s.blue, k.blue);
        ToleranceState w;
        w.GetRGB(k.c);
        EXPECT_EQ(w.intRed, k.red);
        EXPECT_EQ(w.intGreen, k.green);
        EXPECT_EQ(w.intBlue, k.blue);
        EXPECT_EQ(w.intRedMin, 0) << "GetRGB must not touch the bounds";
    }
}

TEST(FindTolerance, WindowsClampOnlyAtTheEnds)
{
    struct Case {
        ColorValue c;
        int tolerance;
        int rMin, rMax, gMin, gMax, bMin, bMax;
    };
    // The lower bound is raised only to 0 and the upper lowered only to 255. For 250, 3, 128 with
    // 10, red 240..260 becomes 240..255 and green -7..13 becomes 0..13. An upper bound below 0
    // stays, as with -1.
    const Case cases[] = {
        { 0, 0, 0, 0, 0, 0, 0, 0 },
        { RGB(250, 3, 128), 10, 240, 255, 0, 13, 118, 138 },
        { RGB(128, 128, 128), 95, 33, 223, 33, 223, 33, 223 },
        { RGB(255, 0, 0), 0, 255, 255, 0, 0, 0, 0 },
        { -1, 0, 0, -1, 0, 0, 0, 0 }, // red window 0..-1 admits nothing
        { -1, 5, 0, 4, 0, 5, 0, 5 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.c << " t=" << k.tolerance);
        ToleranceState w;
        w.intRed = 7;
        w.intTolerance = static_cast<std::int16_t>(k.tolerance);
        w.FindTolerance(k.c);
        EXPECT_EQ(w.intRedMin, k.rMin);
        EXPECT_EQ(w.intRedMax, k.rMax);
        EXPECT_EQ(w.intGreenMin, k.gMin);
        EXPECT_EQ(w.intGreenMax, k.gMax);
        EXPECT_EQ(w.intBlueMin, k.bMin);
        EXPECT_EQ(w.intBlueMax, k.bMax);
        EXPECT_EQ(w.intRed, 7) << "FindTolerance must not touch the channels";
    }
}

TEST(CheckTolerance, InsideAndOutsideAreNotComplements)
{
    struct Case {
        ColorValue toReplace;
        int tolerance;
        ColorValue pixel;
        bool inside, outside;
    };
    // Both answers need the three channels to agree: inside means no channel is out, outside means
    // no channel is in. A mixed pixel gets false twice.
    const Case cases[] = {
        { 0, 0, 0, true, false },
        { 0, 0, RGB(0, 0, 1), false, false },
        { 0, 0, RGB(1, 1, 1), false, true },
        { RGB(255, 0, 0), 0, RGB(0, 255, 255), false, true },
        { RGB(255, 0, 0), 0, RGB(0, 0, 255), false, false }, // green inside
        { RGB(255, 0, 0), 0, 0x00FFFFFF, false, false }, // red inside, the rest outside
        { RGB(250, 3, 128), 10, RGB(240, 13, 138), true, false }, // bounds are inclusive
        { RGB(250, 3, 128), 10, RGB(239, 13, 138), false, false },
        { RGB(200, 100, 50), 10, RGB(189, 89, 39), false, true },
        // -1 splits into -1, 0, 0: never inside; outside only when green and blue windows start above 0.
        { 0, 0, -1, false, false },
        { RGB(0, 10, 10), 5, -1, false, true },
        { RGB(0, 0, 10), 5, -1, false, false },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.toReplace << " t=" << k.tolerance << " pixel " << k.pixel);
        ToleranceState w;
        w.intTolerance = static_cast<std::int16_t>(k.tolerance);
        // The bounds come from one colour and the channels from another; neither call overwrites
        // what the other stored.
        w.FindTolerance(k.toReplace);
        w.GetRGB(k.pixel);
        EXPECT_EQ(w.CheckTolerance(true), k.inside);
        EXPECT_EQ(w.CheckTolerance(false), k.outside);
        EXPECT_EQ(w.Admits(SplitColor(k.pixel)), k.inside);
    }
}

TEST(CheckTolerance, EveryColourLiesInItsOwnWindow)
{
    for (int t : { 0, 1, 10, 95 })
        for (ColorValue c = 0; c <= 0x00FFFFFF; c += 0x010307) {
            ToleranceState w;
            w.intTolerance = static_cast<std::int16_t>(t);
            w.FindTolerance(c);
            w.GetRGB(c);
            ASSERT_TRUE(w.CheckTolerance(true)) << c;
            // Clamping can only narrow a window, so twice the tolerance is its greatest width.
            ASSERT_LE(w.intRedMax - w.intRedMin, 2 * t);
            ASSERT_GE(w.intRedMin, 0);
            ASSERT_LE(w.intBlueMax, 255);
        }
}
