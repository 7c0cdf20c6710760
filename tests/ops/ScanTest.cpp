/*
 * Checks the scans against spelled-out expectations: the order of visits and yields, the progress
 * shown, stopping on closing or cancelling, and the pixels each case should leave. Most tests
 * build a TestPicture, wrap it in a TestHost and run it through RunFast or RunIn, with a
 * YieldProbe looking at or changing things in the middle of the scan. Scans get the picture's
 * width and height as their inclusive last column and row, so each also visits one position past
 * every edge. The closing flag belongs to the platform and outlasts a test, so the fixture resets
 * it. The last two tests stand apart: one searches the registered test names, the other compares
 * tolerance counts with a plain loop.
 */
#include "ops/Scan.h"

#include "ScanSupport.h"
#include "ops/Counts.h"
#include "platform/core/Events.h"
#include "platform/core/RuntimeError.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace opstest {
namespace {

const ColorValue Black = RGB(0, 0, 0);
const ColorValue White = RGB(255, 255, 255);
const ColorValue Red = RGB(255, 0, 0);
const ColorValue Cyan = RGB(0, 255, 255);
const ColorValue Blue = RGB(0, 0, 255);

// The scans whose painting the tests below spell out one by one. The frame's own rules are checked on every scan there
// is (AllScans).
const Operation AllOperations[] = { Operation::Replace, Operation::Isolate, Operation::Outline, Operation::Presence };

// Positions run from 0 to lastColumn and lastRow inclusive, and a recolouring adds one yield per
// row after its progress. For 3 by 2 that is 3 rows of 4 positions, 12 yields for the presence
// check and 15 for a recolouring.
std::int64_t ExpectedYields(Operation op, std::int32_t lastColumn, std::int32_t lastRow)
{
    const std::int64_t rows = lastRow + 1;
    return rows * (lastColumn + 1) + (op == Operation::Presence ? 0 : rows);
}

// Walks the raw words and treats an index whose remainder by the stride is at or past the width as
// padding: with width 3 and padding 1, words 3, 7 and so on. The padding passed must be the one
// the picture was built with, or the stride is wrong and pixels get checked as padding.
bool PaddingIntact(const TestPicture& p, std::int32_t padding)
{
    const auto& words = p.Words();
    const auto stride = static_cast<std::size_t>(p.Width() + padding);
    for (std::size_t i = 0; i < words.size(); ++i)
        if (i % stride >= static_cast<std::size_t>(p.Width()) && words[i] != TestPicture::Padding)
            return false;
    return true;
}

class ScanTest : public testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so a window left closed cannot stop the scans
    // of the next test.
    void TearDown() override { platform::SetClosing(false); }
};

// Every yield in order, with what an observer inside it must see: the positions visited so far, Color as the last
// read left it, and the progress shown so far.
TEST_F(ScanTest, VisitsEveryPositionRowByRowWithAYieldAfterEach)
{
    const std::int32_t w = 3, h = 2;
    for (const Operation op : AllOperations) {
        SCOPED_TRACE(Name(op));
        // A black picture every position of which the operation paints, so the painted set shows the visit order.
        TestPicture picture(w, h, 1, Black);
        TestHost host(picture);
        ScanState state;
        // Isolate paints what lies outside the window in all three channels, so it gets White as
        // its colour where the others get Black. That way each recolouring paints the whole black
        // picture.
        ScanArgs args { op, op == Operation::Isolate ? White : Black, 0, Red, w, h };
        struct Seen {
            std::vector<std::string> pixels;
            ColorValue Color;
            std::size_t progressShown;
        };
        std::vector<Seen> seen;
        const std::int64_t total = ExpectedYields(op, w, h);
        {
            YieldProbe probe;
            // One action per expected yield, all scheduled before the scan starts because At
            // counts from the moment it is called.
            for (std::int64_t n = 1; n <= total; ++n)
                probe.At(n, [&] {
                    seen.push_back(
                        { picture.Render({ { 'K', Black }, { 'R', Red } }), state.Color, host.progress.size() });
                });
            YieldCounter yields;
            ASSERT_EQ(RunFast(host, state, args).end, ops::ScanEnd::Completed);
            EXPECT_EQ(yields.Count(), total);
        }
        // Has to be an ASSERT: the loops below index seen by position and would run past its end
        // if a yield were missing.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));

        std::size_t k = 0;
        const bool paints = op != Operation::Presence;
        for (std::int32_t y = 0; y <= h; ++y) {
            for (std::int32_t x = 0; x <= w; ++x, ++k) {
                SCOPED_TRACE(testing::Message() << "after (" << x << ", " << y << ")");
                for (std::int32_t py = 0; py < h; ++py)
                    for (std::int32_t px = 0; px < w; ++px) {
                        // Row by row order means all earlier rows plus this row up to px = x.
                        // After (1, 1) that is the whole of row 0 and the first two pixels of row
                        // 1.
                        const bool visited = py < y || (py == y && px <= x);
                        EXPECT_EQ(seen[k].pixels[static_cast<std::size_t>(py)][static_cast<std::size_t>(px)],
                            paints && visited ? 'R' : 'K')
                            << "pixel (" << px << ", " << py << ")";
                    }
                // Positions in the extra column or row lie off the picture and read as
                // InvalidColor. Outline is left out because its last read may be a neighbour's,
                // and the presence check because it does not touch Color.
                if (op == Operation::Replace || op == Operation::Isolate) {
                    EXPECT_EQ(seen[k].Color, x == w || y == h ? color::InvalidColor : Black);
                }
                // A row's progress is shown only after its last position, so during row y just the
                // y earlier rows have reported.
                EXPECT_EQ(seen[k].progressShown, static_cast<std::size_t>(y));
            }
            // The extra yield of a recolouring comes after the row's progress, so it already sees
            // y + 1 entries. Stepping k past it keeps seen in line with the next row.
            if (paints) {
                SCOPED_TRACE(testing::Message() << "after the progress of row " << y);
                EXPECT_EQ(seen[k].progressShown, static_cast<std::size_t>(y + 1));
                ++k;
            }
        }
        EXPECT_TRUE(PaddingIntact(picture, 1));
        // The last position visited is (w, h), off the picture, so every recolouring ends with
        // InvalidColor, which splits into -1, 0 and 0.
        if (paints) {
            EXPECT_EQ(state.Color, color::InvalidColor);
            EXPECT_EQ(state.tolerance.intRed, -1);
            EXPECT_EQ(state.tolerance.intGreen, 0);
            EXPECT_EQ(state.tolerance.intBlue, 0);
        }
    }
}

TEST_F(ScanTest, ProgressAfterEveryRowRoundsHalfToEven)
{
    struct Case {
        std::int32_t height;
        std::vector<std::int16_t> progress;
    };
    // The extra row below the picture reports too, giving height + 1 entries that end at 100.
    // Height 8 shows the ties: 12.5 goes to 12 and 37.5 to 38, then 62.5 to 62 and 87.5 to 88.
    // Height 3 has no ties and rounds to the nearest.
    const Case cases[] = {
        { 8, { 0, 12, 25, 38, 50, 62, 75, 88, 100 } },
        { 3, { 0, 33, 67, 100 } },
        { 1, { 0, 100 } },
    };
    for (const auto& c : cases) {
        for (const Operation op : AllScans()) {
            SCOPED_TRACE(testing::Message() << Name(op) << " height " << c.height);
            TestPicture picture(2, c.height, 0, Black);
            TestHost host(picture);
            ScanState state;
            RunFast(host, state, { op, Black, 0, White, 2, c.height });
            EXPECT_EQ(host.progress, c.progress);
        }
    }
}

TEST_F(ScanTest, ProgressPercentRaisesOnDivisionByZeroAndOverflow)
{
    EXPECT_EQ(ops::ProgressPercent(1, 2), 50);
    EXPECT_EQ(ops::ProgressPercent(3, 2), 150);
    EXPECT_THROW(ops::ProgressPercent(0, 0), platform::RuntimeError);
    EXPECT_THROW(ops::ProgressPercent(1, 0), platform::RuntimeError);
    // The product is 2147483700, just over the 32-bit limit of 2147483647. The large divisor would
    // bring the result down to about 2, so only the multiplication can be what raises.
    EXPECT_THROW(ops::ProgressPercent(21474837, 1 << 30), platform::RuntimeError) << "y x 100 overflows 32 bits";
    EXPECT_THROW(ops::ProgressPercent(400, 1), platform::RuntimeError) << "40000 is no 16-bit value";
}

// Inside the yield that closes the window the picture is as the loop left it, and after it nothing changes: no write,
// no progress, no fetch of the surface, no read into Color, no further yield.
TEST_F(ScanTest, ClosingTheWindowStopsAtTheYield)
{
    const std::int32_t w = 5, h = 4;
    // A recolouring makes 7 yields per row here: 6 is the last position of row 0, 7 follows its
    // progress, 8 opens row 1, 20 ends row 2 and 29 opens the row below the picture. The presence
    // check makes 6 per row, 30 in all, so every number is reached there too.
    const std::int64_t closeAt[] = { 1, 3, 6, 7, 8, 20, 29 };
    for (const Operation op : AllScans()) {
        for (const std::int64_t n : closeAt) {
            SCOPED_TRACE(testing::Message() << Name(op) << " closed at yield " << n);
            TestPicture picture(w, h, 0, Black);
            TestHost host(picture);
            ScanState state;
            std::vector<std::uint32_t> words;
            std::size_t progressShown = 0;
            int fetches = 0;
            ColorValue colorSeen = 0;
            YieldCounter yields;
            ScanOutcome outcome;
            {
                YieldProbe probe;
                // The snapshot is taken inside the closing yield itself, so the comparisons after
                // the scan catch anything done once that yield returns.
                probe.At(n, [&] {
                    platform::SetClosing(true);
                    words = picture.Words();
                    progressShown = host.progress.size();
                    fetches = host.fetches;
                    colorSeen = state.Color;
                });
                outcome = RunFast(host, state, { op, op == Operation::Isolate ? White : Black, 0, Red, w, h });
            }
            EXPECT_EQ(outcome.end, ops::ScanEnd::Closed);
            EXPECT_EQ(yields.Count(), n);
            EXPECT_EQ(picture.Words(), words);
            EXPECT_EQ(host.progress.size(), progressShown);
            EXPECT_EQ(host.fetches, fetches);
            EXPECT_EQ(state.Color, colorSeen);
            // Needed on every pass, since TearDown runs only once the whole test is over and the
            // next scan would otherwise start with the window closed.
            platform::SetClosing(false);
        }
    }
}

// A cancel asked inside a yield stops the scan there just as closing does, but only once the host asks for it.
TEST_F(ScanTest, ACancelAskedInAYieldStopsTheScanThere)
{
    const std::int32_t w = 5, h = 4;
    for (const Operation op : AllScans()) {
        // Yields 1, 6, 7 and 29 cover the first position, the end of a row, the yield after
        // progress or the start of the next row, and the extra row below the picture. The host is
        // new on each pass, so its cancel flag needs no resetting.
        for (const std::int64_t n : { 1, 6, 7, 29 }) {
            SCOPED_TRACE(testing::Message() << Name(op) << " cancelled at yield " << n);
            TestPicture picture(w, h, 0, Black);
            TestHost host(picture);
            ScanState state;
            std::vector<std::uint32_t> words;
            std::size_t progressShown = 0;
            YieldCounter yields;
            ScanOutcome outcome;
            {
                YieldProbe probe;
                probe.At(n, [&] {
                    host.cancel = true;
                    words = picture.Words();
                    progressShown = host.progress.size();
                });
                outcome = RunFast(host, state, { op, op == Operation::Isolate ? White : Black, 0, Red, w, h });
            }
            EXPECT_EQ(outcome.end, ops::ScanEnd::Cancelled);
            EXPECT_EQ(yields.Count(), n);
            EXPECT_EQ(picture.Words(), words);
            EXPECT_EQ(host.progress.size(), progressShown);
        }
    }
}

// A yield that runs events may leave the surface's pixels elsewhere: the scan must carry on in the fresh buffer.
TEST_F(ScanTest, FetchesTheSurfaceAgainAfterEventsRan)
{
    for (const Operation op : { Operation::Replace, Operation::Isolate, Operation::Outline }) {
        SCOPED_TRACE(Name(op));
        TestPicture picture(6, 3, 0, Black);
        TestHost host(picture);
        ScanState state;
        {
            YieldProbe probe;
            // A row takes 8 yields here, 7 positions and one after progress, so yield 3 falls in
            // the middle of row 0 and yield 10 after the second pixel of row 1. Both moves leave
            // pixels of the same row still to be painted.
            probe.At(3, [&] { picture.Detach(); });
            probe.At(10, [&] { picture.Detach(); });
            RunFast(host, state, { op, op == Operation::Isolate ? White : Black, 0, Red, 6, 3 });
        }
        EXPECT_EQ(picture.Detaches(), 2);
        // The legend holds only Red, so a write that went to a retired buffer would show as '?' in
        // the current one.
        EXPECT_EQ(picture.Render({ { 'R', Red } }), std::vector<std::string>(3, "RRRRRR"));
    }
}

TEST_F(ScanTest, ReplaceAndIsolate)
{
    // A radius of 10 passes the end of the channel in red (250 + 10) and in green (3 - 10). The
    // corners of the window are therefore 240 to 255 in red, 0 to 13 in green and 118 to 138 in
    // blue.
    const ColorValue near = RGB(250, 3, 128);
    const std::map<char, ColorValue> legend = {
        { 'K', Black }, { 'W', White }, { 'R', Red }, { 'C', Cyan }, { 'B', Blue }, { 'r', RGB(1, 0, 0) },
        { 'g', RGB(0, 1, 0) }, { 'b', RGB(0, 0, 1) }, { 'N', near },
        { '1', RGB(240, 0, 118) }, // the lower corner of the bounds of radius 10 around N
        { '2', RGB(255, 13, 138) }, // the upper corner
        { '3', RGB(239, 3, 128) }, // one below in red only
        { '4', RGB(250, 14, 128) }, // one above in green only
        { '5', RGB(250, 3, 117) }, // one below in blue only
        { '6', RGB(239, 14, 117) }, // outside in all three
        { '7', RGB(239, 14, 128) }, // outside in red and green only
    };
    struct Case {
        const char* name;
        Operation op;
        std::vector<std::string> before;
        ColorValue toReplace;
        std::int16_t tolerance;
        ColorValue replacing;
        std::vector<std::string> after;
    };
    // Replace needs all three channels inside the window, and Isolate needs all three outside.
    // Isolating Red at tolerance 0 therefore paints only Cyan: Blue shares Red's green of 0, White
    // its red of 255, and Black its green and blue. In the last case only '6' is painted, since
    // '7' is still inside in blue.
    const Case cases[] = {
        { "tolerance 0 paints only the exact colour", Operation::Replace, { "KrgbW", "bKgrK" }, Black, 0, Red,
            { "RrgbW", "bRgrR" } },
        { "window bounds are inclusive", Operation::Replace, { "N12345" }, near, 10, Blue, { "BBB345" } },
        { "replacing colour equal to the colour to replace", Operation::Replace, { "KWK", "rKW" }, Black, 0, Black,
            { "KWK", "rKW" } },
        { "isolate paints only colours outside in all channels", Operation::Isolate, { "RCBWK" }, Red, 0, White,
            { "RWBWK" } },
        { "isolate needs all three channels outside", Operation::Isolate, { "N123", "4567" }, near, 10, Black,
            { "N123", "45K7" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Loop loop : BothLoops) {
            SCOPED_TRACE(testing::PrintToString(loop));
            // Built anew for each loop, because the first run paints over its picture and the
            // second must start from the same pixels.
            TestPicture picture(c.before, legend, 2);
            TestHost host(picture);
            ScanState state;
            const ScanArgs args { c.op, c.toReplace, c.tolerance, c.replacing, picture.Width(), picture.Height() };
            YieldCounter yields;
            const auto outcome = RunIn(loop, host, state, args);
            EXPECT_EQ(outcome.end, ops::ScanEnd::Completed);
            EXPECT_EQ(picture.Render(legend), c.after);
            EXPECT_TRUE(PaddingIntact(picture, 2));
            EXPECT_EQ(yields.Count(), ExpectedYields(c.op, args.lastColumn, args.lastRow));
            // The scan ends on the off-picture position past the last row and column, so this
            // holds whatever the case painted.
            EXPECT_EQ(state.Color, color::InvalidColor);
            EXPECT_EQ(state.tolerance.intRed, -1);
            EXPECT_EQ(state.tolerance.intGreen, 0);
            EXPECT_EQ(state.tolerance.intBlue, 0);
        }
    }
}

TEST_F(ScanTest, ColorPresence)
{
    const std::map<char, ColorValue> legend = {
        { 'K', Black },
        { 'W', White },
        { 'r', RGB(254, 255, 255) },
        { 'g', RGB(255, 254, 255) },
        { 'b', RGB(255, 255, 254) },
    };
    struct Case {
        const char* name;
        std::vector<std::string> picture;
        bool found;
    };
    // A match at the very first position must not shorten the scan, and a colour one step away in
    // a single channel is not a match, so the comparison is exact and ignores any tolerance.
    const Case cases[] = {
        { "present once, mid-picture", { "KKKK", "KKWK", "KKKK" }, true },
        { "present at the very first position", { "WKKK", "KKKK" }, true },
        { "present at the very last pixel", { "KKKK", "KKKW" }, true },
        { "only colours one away in a single channel", { "rgbK", "Kbgr" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPicture picture(c.picture, legend);
        const auto before = picture.Words();
        TestHost host(picture);
        ScanState state;
        // Arbitrary values that differ from a fresh state, so that a presence check that set the
        // window or read into Color would show in the comparisons below.
        state.Color = 12345;
        state.tolerance.intTolerance = 95;
        state.tolerance.FindTolerance(White);
        const ScanState stateBefore = state;
        const ScanArgs args { Operation::Presence, 0, 0, White, picture.Width(), picture.Height() };
        // The second round repeats the scan on the same host and state, to show that nothing
        // carries over from the first. Only the progress list has to be emptied, as the host keeps
        // adding to it.
        for (int round = 0; round < 2; ++round) {
            host.progress.clear();
            YieldCounter yields;
            const auto outcome = RunFast(host, state, args);
            EXPECT_EQ(outcome.end, ops::ScanEnd::Completed);
            EXPECT_EQ(outcome.found, c.found);
            // A full pass whatever it finds, without touching the picture or the tolerance state.
            EXPECT_EQ(yields.Count(), ExpectedYields(Operation::Presence, args.lastColumn, args.lastRow));
            EXPECT_EQ(host.progress.size(), static_cast<std::size_t>(args.lastRow + 1));
            EXPECT_EQ(picture.Words(), before);
            EXPECT_EQ(state.Color, stateBefore.Color);
            EXPECT_EQ(state.tolerance.intRedMin, stateBefore.tolerance.intRedMin);
            EXPECT_EQ(state.tolerance.intRed, stateBefore.tolerance.intRed);
        }
    }
}

} // namespace

// The oracle holds each operation's fast loops to its pixel-by-pixel loop, which only cases of what the operation does
// check: every operation of the table has tests named after it (the parameter of a test run for every operation, as
// the oracle's, does not count).
TEST(EveryOperation, HasCasesOfItsOwn)
{
    // The registry covers every test linked into the program, not just those of this file, so an
    // operation's cases may live elsewhere.
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (const Operation op : Recolorings()) {
        bool named = false;
        for (int i = 0; i < tests.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *tests.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const std::string test = suite.GetTestInfo(j)->name();
                // A parameterised test's name ends in '/' and its parameter, which is cut off
                // here; without a '/', find gives npos and substr keeps the whole name.
                // "ScanTest.ReplaceAndIsolate" thus counts for both Replace and Isolate.
                const std::string name = std::string(suite.name()) + '.' + test.substr(0, test.find('/'));
                named = named || name.find(Name(op)) != std::string::npos;
            }
        }
        EXPECT_TRUE(named) << "no test of " << Name(op) << "'s cases";
    }
}

TEST(CountTolerance, CountsWhatTheInsideAndOutsideTestsSayOverAnyBandOfRows)
{
    // Colours around the window's edges in every channel, so that each bound is hit from both sides.
    std::vector<std::uint32_t> pixels;
    // The ten values combine to 1000 pixels. Red changes slowest and the surface is 100 wide, so
    // each row holds a single red value.
    const int edges[] = { 0, 1, 89, 90, 91, 110, 111, 200, 254, 255 };
    for (int r : edges)
        for (int g : edges)
            for (int b : edges)
                pixels.push_back(platform::ColorToPixel(color::RGB(r, g, b)));
    const auto width = static_cast<std::int32_t>(std::size(edges) * std::size(edges));
    const platform::Surface surface { pixels.data(), width, static_cast<std::int32_t>(std::size(edges)), width };
    struct Case {
        color::ColorValue colour;
        std::int16_t tolerance;
    };
    for (const Case& k : { Case { color::RGB(100, 100, 100), 10 }, Case { color::RGB(0, 255, 90), 0 },
             Case { color::RGB(250, 3, 128), 95 } }) {
        SCOPED_TRACE(testing::Message() << k.colour << " at " << k.tolerance);
        color::ToleranceState window;
        window.intTolerance = k.tolerance;
        window.FindTolerance(k.colour);
        // GetRGB overwrites the split channels, so the plain loop works on a copy and window stays
        // untouched for the check at the end.
        color::ToleranceState naive = window;
        std::int64_t within = 0, outside = 0;
        // Rows 2 to 6 hold the reds 89, 90, 91, 110 and 111, which lie on both sides of the first
        // case's bounds of 90 and 110. The band is half open, matching the 2 and 7 passed to
        // CountTolerance.
        for (std::int32_t y = 2; y < 7; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                naive.GetRGB(platform::GetPixel(surface, x, y));
                // The two counts do not add up to the number of pixels, since a colour outside in
                // only some channels is neither. In the first case 27 of the 500 are within (3 x 3
                // x 3) and 98 outside (2 x 7 x 7).
                within += naive.CheckTolerance(true) ? 1 : 0;
                outside += naive.CheckTolerance(false) ? 1 : 0;
            }
        const ops::ToleranceCounts counts = ops::CountTolerance(surface, window, 2, 7);
        EXPECT_EQ(counts.within, within);
        EXPECT_EQ(counts.outside, outside);
        // Keeps the comparison from passing on zeros alone. It tests the sum because a single
        // count may well be 0: no red in this band is 0, so the second case has nothing within.
        EXPECT_GT(within + outside, 0);
        EXPECT_EQ(window.intRed, 0) << "the split channels are left alone";
    }
}

} // namespace opstest
