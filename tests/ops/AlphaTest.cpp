/*
 * Checks how scans treat a pixel's alpha: a recoloured pixel keeps its own, and a wholly
 * transparent one must be neither painted nor found, whatever colour it hides. Pictures are
 * written as rows of letters; Draw turns them into pixel words and Render turns the words back, so
 * results compare as letters. Each case runs through both loops on a freshly drawn picture,
 * because a scan paints the picture it reads. The presence check at the end is judged by its found
 * result alone.
 */
#include "ScanSupport.h"

#include <gtest/gtest.h>
#include <map>

namespace opstest {
namespace {

// Pixel words: the colour in the low three bytes, the alpha in the top one. Upper case opaque, lower case half
// transparent, and t, u, v wholly transparent pixels that hide black, white and red.
const std::map<char, std::uint32_t> Words = {
    { 'K', 0xFF000000u },
    { 'W', 0xFFFFFFFFu },
    { 'R', 0xFF0000FFu },
    { 'k', 0x80000000u },
    { 'w', 0x80FFFFFFu },
    { 'r', 0x800000FFu },
    { 't', 0x00000000u },
    { 'u', 0x00FFFFFFu },
    { 'v', 0x000000FFu },
};

// The first row sets the width, so there must be at least one row and no later row may be shorter.
// A letter missing from Words makes at throw. Two padding words per row make the stride differ
// from the width.
TestPicture Draw(const std::vector<std::string>& rows)
{
    TestPicture picture(static_cast<std::int32_t>(rows.front().size()), static_cast<std::int32_t>(rows.size()), 2);
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            picture.SetWord(x, y, Words.at(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]));
    return picture;
}

std::vector<std::string> Render(const TestPicture& picture)
{
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            // The stride is the width plus the padding of 2 given in Draw, so the two must change
            // together. In a picture 4 wide, pixel (1, 1) is word 1 * 6 + 1 = 7.
            const std::uint32_t word = picture.Words()[static_cast<std::size_t>(y * (picture.Width() + 2) + x)];
            // A word with no letter, such as the right colour under a wrong alpha, stays '?',
            // which no expected row contains, so the comparison fails.
            char c = '?';
            for (const auto& [key, value] : Words)
                if (value == word)
                    c = key;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

// The two colours carry no alpha; a painted pixel supplies its own. Replacing black by RGB(255, 0,
// 0) turns k, 0x80000000, into r, 0x800000FF.
struct AlphaCase {
    const char* name;
    Operation op;
    std::vector<std::string> before;
    ColorValue toReplace;
    ColorValue replacing;
    std::vector<std::string> after;
};

// Tolerance 0 throughout.
const AlphaCase Cases[] = {
    { "Replace recolours under each pixel's own alpha and never a transparent one", Operation::Replace,
        { "KktW", "tkKu" }, RGB(0, 0, 0), RGB(255, 0, 0), { "RrtW", "trRu" } },
    { "Isolate never paints a transparent pixel, whatever colour it hides", Operation::Isolate, { "WwuK", "kutW" },
        RGB(0, 0, 0), RGB(255, 0, 0), { "RruK", "kutR" } },
    { "Outline keeps the border along transparent pixels", Operation::Outline,
        { "ttttt", "tKKKt", "tKKKt", "tKKKt", "ttttt" }, RGB(0, 0, 0), RGB(255, 0, 0),
        { "ttttt", "tKKKt", "tKRKt", "tKKKt", "ttttt" } },
    { "Outline paints a half transparent interior, keeping its alpha", Operation::Outline,
        { "WWWWW", "Wkkkw", "WkkkW", "WkkkW", "WWWWW" }, RGB(0, 0, 0), RGB(255, 0, 0),
        { "WWWWW", "Wkkkw", "WkrkW", "WkkkW", "WWWWW" } },
    { "Outline excuses a visible left neighbour of the replacing colour", Operation::Outline, { "RKK" }, RGB(0, 0, 0),
        RGB(255, 0, 0), { "RRR" } },
    { "Outline excuses no transparent left neighbour, whatever colour it hides", Operation::Outline, { "vKK" },
        RGB(0, 0, 0), RGB(255, 0, 0), { "vKR" } },
    { "Outline excuses a half transparent left neighbour of the replacing colour", Operation::Outline, { "rKK" },
        RGB(0, 0, 0), RGB(255, 0, 0), { "rRR" } },
};

void PrintTo(const AlphaCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlphaFixture : public testing::TestWithParam<AlphaCase> { };

TEST_P(AlphaFixture, ColourChangesAndAlphaStays)
{
    const AlphaCase& c = GetParam();
    for (const Loop loop : BothLoops) {
        SCOPED_TRACE(testing::PrintToString(loop));
        TestPicture picture = Draw(c.before);
        TestHost host(picture);
        ScanState state;
        // Width and height go in as the last column and row, which count from 0, so the extent
        // runs one column and one row past the picture.
        const ScanArgs args { c.op, c.toReplace, 0, c.replacing, picture.Width(), picture.Height() };
        EXPECT_EQ(RunIn(loop, host, state, args).end, ops::ScanEnd::Completed);
        EXPECT_EQ(Render(picture), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Alpha, AlphaFixture, testing::ValuesIn(Cases),
    [](const testing::TestParamInfo<AlphaCase>& info) { return TestName(info.param.name); });

TEST(Alpha, APresenceCheckFindsNoColourThatOnlyATransparentPixelHides)
{
    struct Case {
        std::vector<std::string> rows;
        bool found;
    };
    // The t hides black yet must not count as black, while the half transparent k must.
    const Case cases[] = { { { "tWW", "uWW" }, false }, { { "kWW" }, true }, { { "WWK" }, true } };
    for (const Case& c : cases) {
        for (const Loop loop : BothLoops) {
            SCOPED_TRACE(testing::Message() << c.rows.front() << ", " << testing::PrintToString(loop));
            TestPicture picture = Draw(c.rows);
            TestHost host(picture);
            ScanState state;
            const ScanArgs args { Operation::Presence, 0, 0, RGB(0, 0, 0), picture.Width(), picture.Height() };
            EXPECT_EQ(RunIn(loop, host, state, args).found, c.found);
        }
    }
}

} // namespace
} // namespace opstest
