#pragma once

#include "color/Color.h"

#include <cstdint>

namespace color {

// The tolerance setting and the per-channel window around the colour to replace. The fields keep the names the
// window publishes; scans call GetRGB then CheckTolerance once per pixel, so everything here is inline.
struct ToleranceState {
    std::int16_t intTolerance = 0;
    std::int16_t intRedMin = 0;
    std::int16_t intRedMax = 0;
    std::int16_t intGreenMin = 0;
    std::int16_t intGreenMax = 0;
    std::int16_t intBlueMin = 0;
    std::int16_t intBlueMax = 0;
    std::int16_t intRed = 0;
    std::int16_t intGreen = 0;
    std::int16_t intBlue = 0;

    void GetRGB(const ColorValue& theColor)
    {
        const Channels c = SplitColor(theColor);
        intRed = static_cast<std::int16_t>(c.red);
        intGreen = static_cast<std::int16_t>(c.green);
        intBlue = static_cast<std::int16_t>(c.blue);
    }

    void FindTolerance(const ColorValue& theColor)
    {
        const Channels c = SplitColor(theColor);
        const int t = intTolerance;
        intRedMin = LowerBound(c.red - t);
        intRedMax = UpperBound(c.red + t);
        intGreenMin = LowerBound(c.green - t);
        intGreenMax = UpperBound(c.green + t);
        intBlueMin = LowerBound(c.blue - t);
        intBlueMax = UpperBound(c.blue + t);
    }

    // Inside: all three channels within their windows. Outside: all three beyond them. A colour with some channels
    // in and some out fails both, which Isolate and Outline rely on.
    bool CheckTolerance(const bool& checkInside) const
    {
        const bool redIn = intRedMin <= intRed && intRed <= intRedMax;
        const bool greenIn = intGreenMin <= intGreen && intGreen <= intGreenMax;
        const bool blueIn = intBlueMin <= intBlue && intBlue <= intBlueMax;
        if (checkInside)
            return redIn && greenIn && blueIn;
        return !redIn && !greenIn && !blueIn;
    }

    // Inside test of an arbitrary split colour against the current window, without touching intRed..intBlue.
    bool Admits(const Channels& c) const
    {
        return intRedMin <= c.red && c.red <= intRedMax && intGreenMin <= c.green && c.green <= intGreenMax
            && intBlueMin <= c.blue && c.blue <= intBlueMax;
    }

private:
    // Only these two clamps: a lower bound is never limited from above, nor an upper bound from below.
    static std::int16_t LowerBound(int v) { return static_cast<std::int16_t>(v < 0 ? 0 : v); }
    static std::int16_t UpperBound(int v) { return static_cast<std::int16_t>(v > 255 ? 255 : v); }
};

} // namespace color
