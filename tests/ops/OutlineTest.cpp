/*
 * Checks which pixels an outline scan paints and which it keeps as border. Each case draws a
 * picture from letters, scans it with both loops, and compares the letters rendered afterwards and
 * the state left behind. The scan paints the picture it reads, so left and upper neighbours may
 * already carry the replacing colour; the cases pin down that these are excused, while right and
 * lower ones are not.
 */
#include "ScanSupport.h"
#include "platform/core/Events.h"

#include <gtest/gtest.h>

namespace opstest {
namespace {

// The cases rely on how these differ from K: R in one channel and Y in two, which does not keep a
// neighbouring K from being painted, and W in all three, which does. No two letters may share a
// colour, or a rendered row would be ambiguous.
const std::map<char, ColorValue> Legend = {
    { 'K', RGB(0, 0, 0) },
    { 'W', RGB(255, 255, 255) },
    { 'R', RGB(255, 0, 0) },
    { 'Y', RGB(255, 255, 0) },
    { 'G', RGB(128, 128, 128) },
};

// Both colours are letters of Legend. Take KKW with K replaced by W: the first K has no left
// neighbour and a K on its right, so it becomes W. The second has that W on its left, which is
// excused, but the background W on its right, so it stays: WKW.
struct OutlineCase {
    const char* name;
    std::vector<std::string> before;
    char toReplace;
    char replacing;
    std::vector<std::string> after;
};

// Tolerance 0 throughout: the bounds admit exactly the colour to replace.
const OutlineCase Cases[] = {
    { "3 x 3 square keeps its border", { "WWWWW", "WKKKW", "WKKKW", "WKKKW", "WWWWW" }, 'K', 'R',
        { "WWWWW", "WKKKW", "WKRKW", "WKKKW", "WWWWW" } },
    { "4 x 4 square: painted left and upper neighbours lie outside but are excused",
        { "WWWWWW", "WKKKKW", "WKKKKW", "WKKKKW", "WKKKKW", "WWWWWW" }, 'K', 'G',
        { "WWWWWW", "WKKKKW", "WKGGKW", "WKGGKW", "WKKKKW", "WWWWWW" } },
    { "replacing colour of the background excuses only left and upper neighbours",
        { "WWWWWW", "WKKKKW", "WKKKKW", "WKKKKW", "WKKKKW", "WWWWWW" }, 'K', 'W',
        { "WWWWWW", "WWWWKW", "WWWWKW", "WWWWKW", "WKKKKW", "WWWWWW" } },
    { "1 x 3, background to the right", { "KKW" }, 'K', 'W', { "WKW" } },
    { "1 x 3, background to the left", { "WKK" }, 'K', 'W', { "WWW" } },
    { "column of 3, background below", { "K", "K", "W" }, 'K', 'W', { "W", "K", "W" } },
    { "neighbours differing in one channel do not keep the centre", { "RRR", "RKR", "RRR" }, 'K', 'W',
        { "RRR", "RWR", "RRR" } },
    { "neighbours differing in two channels do not keep the centre", { "YYY", "YKY", "YYY" }, 'K', 'W',
        { "YYY", "YWY", "YYY" } },
    { "horizontal line one pixel wide", { "WWWWW", "KKKKK", "WWWWW" }, 'K', 'G', { "WWWWW", "KKKKK", "WWWWW" } },
    { "vertical line one pixel wide", { "WKW", "WKW", "WKW", "WKW" }, 'K', 'G', { "WKW", "WKW", "WKW", "WKW" } },
    { "region at the right and bottom edges", { "WWWW", "WKKK", "WKKK", "WKKK" }, 'K', 'G',
        { "WWWW", "WKKK", "WKGG", "WKGG" } },
    { "region at the left and top edges", { "KKKW", "KKKW", "KKKW", "WWWW" }, 'K', 'G',
        { "GGKW", "GGKW", "KKKW", "WWWW" } },
    { "whole picture inside", { "KKKK", "KKKK", "KKKK" }, 'K', 'G', { "GGGG", "GGGG", "GGGG" } },
    { "1 x 1 inside", { "K" }, 'K', 'G', { "G" } },
    { "1 x 1 outside", { "W" }, 'K', 'G', { "W" } },
    { "no pixel outside: the same as Replace", { "KRKY", "RKKK" }, 'K', 'G', { "GRGY", "RGGG" } },
};

// gtest finds this overload by its argument type and prints the name instead of the object's
// bytes.
void PrintTo(const OutlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutlineFixture : public testing::TestWithParam<OutlineCase> { };

TEST_P(OutlineFixture, PaintsTheInteriorOnly)
{
    const OutlineCase& c = GetParam();
    for (const Loop loop : BothLoops) {
        SCOPED_TRACE(testing::PrintToString(loop));
        TestPicture picture(c.before, Legend, 3);
        TestHost host(picture);
        ScanState state;
        const ScanArgs args { Operation::Outline, Legend.at(c.toReplace), 0, Legend.at(c.replacing), picture.Width(),
            picture.Height() };
        EXPECT_EQ(RunIn(loop, host, state, args).end, ops::ScanEnd::Completed);
        EXPECT_EQ(picture.Render(Legend), c.after);
        // A completed scan must leave no colour behind in the state. The -1 lies outside a
        // channel's 0 to 255, so it cannot pass for a real red.
        EXPECT_EQ(state.Color, color::InvalidColor);
        EXPECT_EQ(state.tolerance.intRed, -1);
    }
}

// gtest accepts only letters, digits and underscores here, and no duplicates, so case names must
// still differ after TestName.
INSTANTIATE_TEST_SUITE_P(Outline, OutlineFixture, testing::ValuesIn(Cases),
    [](const testing::TestParamInfo<OutlineCase>& info) { return TestName(info.param.name); });

} // namespace
} // namespace opstest
