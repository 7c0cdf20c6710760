#include "ScanSupport.h"
#include "platform/core/Events.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>

namespace opstest {
namespace {

// What an observer inside a yield can see of a scan.
struct Snapshot {
    std::vector<std::uint32_t> words;
    ColorValue Color;
    color::ToleranceState tolerance;
    std::vector<std::int16_t> progress;

    bool operator==(const Snapshot& o) const
    {
        const auto fields = [](const color::ToleranceState& w) {
            return std::array { w.intTolerance, w.intRedMin, w.intRedMax, w.intGreenMin, w.intGreenMax, w.intBlueMin,
                w.intBlueMax, w.intRed, w.intGreen, w.intBlue };
        };
        return words == o.words && Color == o.Color && fields(tolerance) == fields(o.tolerance)
            && progress == o.progress;
    }
};

// What an action inside a yield does before it looks. Draw stands for any handler that paints on the working
// picture while a scan yields; the window blocks those, but the scans must still see what is there.
enum class Intervention { Look, Detach, Draw, Close };

struct Stroke {
    std::int32_t x, y;
    std::uint32_t word;
};

struct Plan {
    ScanArgs args;
    std::vector<std::uint32_t> colours; // the picture's pixel words, alpha in the top byte, row by row
    std::int32_t width, height, padding;
    std::vector<std::pair<std::int64_t, Intervention>> schedule; // by yield, from the scan's start
    std::vector<Stroke> strokes; // drawn by every Draw
};

struct ScanRun {
    ScanOutcome outcome;
    Snapshot end;
    std::int64_t yields;
    std::vector<Snapshot> seen;
};

ScanRun Execute(const Plan& plan, bool naive)
{
    TestPicture picture(plan.width, plan.height, plan.padding);
    for (std::int32_t y = 0; y < plan.height; ++y)
        for (std::int32_t x = 0; x < plan.width; ++x)
            picture.SetWord(x, y, plan.colours[static_cast<std::size_t>(y * plan.width + x)]);
    TestHost host(picture);
    ScanState state;
    state.Color = 777;
    ScanRun run;
    const auto look = [&] { return Snapshot { picture.Words(), state.Color, state.tolerance, host.progress }; };
    YieldCounter yields;
    {
        YieldProbe probe;
        for (const auto& [n, what] : plan.schedule)
            probe.At(n, [&, what = what] {
                if (what == Intervention::Detach)
                    picture.Detach();
                if (what == Intervention::Draw)
                    for (const Stroke& k : plan.strokes)
                        picture.SetWord(k.x, k.y, k.word);
                if (what == Intervention::Close)
                    platform::SetClosing(true);
                run.seen.push_back(look());
            });
        run.outcome = naive ? RunNaive(host, state, plan.args) : RunFast(host, state, plan.args);
    }
    platform::SetClosing(false);
    run.yields = yields.Count();
    run.end = look();
    return run;
}

// Pictures of few colours, chosen so that many pixels sit on the edges of the bounds: the colour to replace, colours
// one step inside and outside its bounds in one, two or three channels, the replacing colour, and random ones. Most
// pictures are opaque; in the others the palette's colours also come wholly transparent (hiding a colour that
// matches as well as any) and partly transparent.
Plan MakePlan(
    std::mt19937& rng, Operation op, std::int32_t w, std::int32_t h, std::int32_t lastColumn, std::int32_t lastRow)
{
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto randomColour = [&] { return static_cast<ColorValue>(rng() & 0xFFFFFFu); };
    Plan plan;
    plan.width = w;
    plan.height = h;
    plan.padding = pick(3);
    const std::int16_t tolerances[] = { 0, 0, 1, 3, 10, 40, 95 };
    plan.args.op = op;
    plan.args.tolerance = tolerances[pick(7)];
    plan.args.toReplace = pick(12) == 0 ? color::InvalidColor : randomColour();
    plan.args.lastColumn = lastColumn;
    plan.args.lastRow = lastRow;

    std::vector<ColorValue> palette { randomColour(), randomColour(), 0x00FFFFFF, 0 };
    const auto channels = color::SplitColor(plan.args.toReplace);
    for (int i = 0; i < 6; ++i) {
        int c[3] = { channels.red, channels.green, channels.blue };
        for (int& v : c) {
            const int t = plan.args.tolerance;
            const int offsets[] = { 0, t, -t, t + 1, -t - 1, 128 };
            v = std::clamp(v + offsets[pick(6)], 0, 255);
        }
        palette.push_back(color::RGB(c[0], c[1], c[2]));
    }
    const ColorValue replacingChoices[] = { palette[static_cast<std::size_t>(pick(static_cast<int>(palette.size())))],
        plan.args.toReplace, randomColour(), 0x00FFFFFF, color::InvalidColor, 0x01000000 | randomColour() };
    plan.args.replacing = replacingChoices[pick(op == Operation::Presence ? 5 : 6)];
    if (plan.args.replacing != color::InvalidColor && pick(2) == 0)
        palette.push_back(plan.args.replacing & 0xFFFFFF);

    // Flat patches as well as noise, so that whole runs of a row are inside the bounds.
    const bool transparency = pick(3) != 0;
    const std::uint32_t alphas[] = { 0xFF, 0xFF, 0xFF, 0, 0, 1, 128, 254 };
    const auto word = [&](ColorValue c) {
        const std::uint32_t alpha = transparency ? alphas[pick(8)] : 0xFF;
        return (static_cast<std::uint32_t>(c) & 0x00FFFFFFu) | alpha << 24;
    };
    std::vector<std::uint32_t> words;
    for (const ColorValue c : palette) {
        words.push_back(word(c));
        words.push_back(word(c));
    }
    plan.colours.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::uint32_t current = words[0];
    for (auto& c : plan.colours) {
        if (pick(4) == 0)
            current = words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))];
        c = current;
    }

    const std::int64_t rows = std::int64_t { lastRow } + 1;
    const std::int64_t total = rows * (std::max(lastColumn, -1) + 1) + (op == Operation::Presence ? 0 : rows);
    const int interventions = pick(5);
    for (int i = 0; i < interventions && total > 0; ++i) {
        const auto n = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(total)) + 1;
        const Intervention kinds[] = { Intervention::Look, Intervention::Look, Intervention::Look, Intervention::Detach,
            Intervention::Detach, Intervention::Draw, Intervention::Draw, Intervention::Close };
        plan.schedule.emplace_back(n, kinds[pick(8)]);
    }
    for (int i = 0; i < 6; ++i)
        plan.strokes.push_back(
            { pick(w), pick(h), words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))] });
    std::stable_sort(
        plan.schedule.begin(), plan.schedule.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return plan;
}

class OracleTest : public EachScan { };

// The fast scans against the pixel-by-pixel loop: the same picture at the end, the same Color and channels, the same
// progress, the same number of yields, and the same view from inside every yield looked at.
void MatchesThePixelByPixelLoop(Operation op)
{
    const Size sizes[] = { { 1, 1 }, { 1, 2 }, { 2, 1 }, { 1, 7 }, { 7, 1 }, { 2, 2 }, { 3, 3 }, { 5, 4 }, { 16, 3 },
        { 33, 9 }, { 64, 20 }, { 1100, 3 }, { 160, 120 } };
    std::mt19937 rng(20240601u + Ordinal(op));
    int runs = 0;
    for (const Size s : sizes) {
        struct Extent {
            std::int32_t lastColumn, lastRow;
        };
        // The picture box's own extent first, then extents short of it, past it, and with no column at all.
        const Extent extents[] = { { s.w, s.h }, { s.w - 1, std::max(s.h - 1, 1) }, { s.w + 2, s.h + 3 },
            { s.w + 1, 1 }, { -1, s.h }, { 0, s.h } };
        for (const Extent e : extents) {
            const int seeds = s.w * s.h > 5000 ? 4 : 20;
            for (int seed = 0; seed < seeds; ++seed, ++runs) {
                const Plan plan = MakePlan(rng, op, s.w, s.h, e.lastColumn, e.lastRow);
                SCOPED_TRACE(testing::Message()
                    << s.w << " x " << s.h << ", last column " << e.lastColumn << ", last row " << e.lastRow << ", run "
                    << runs << ", tolerance " << plan.args.tolerance << ", to replace " << plan.args.toReplace
                    << ", replacing " << plan.args.replacing);
                const ScanRun fast = Execute(plan, false);
                const ScanRun naive = Execute(plan, true);
                EXPECT_EQ(fast.outcome.end, naive.outcome.end);
                EXPECT_EQ(fast.outcome.found, naive.outcome.found);
                EXPECT_EQ(fast.yields, naive.yields);
                EXPECT_TRUE(fast.end == naive.end);
                ASSERT_EQ(fast.seen.size(), naive.seen.size());
                for (std::size_t i = 0; i < fast.seen.size(); ++i)
                    EXPECT_TRUE(fast.seen[i] == naive.seen[i]) << "inside yield " << plan.schedule[i].first;
            }
        }
    }
}

TEST_P(OracleTest, MatchesThePixelByPixelLoop)
{
    MatchesThePixelByPixelLoop(GetParam());
}

// The outline as processors without AVX2 run it.
TEST(NarrowOutline, MatchesThePixelByPixelLoop)
{
    const NarrowOutline narrow;
    MatchesThePixelByPixelLoop(Operation::Outline);
}

INSTANTIATE_TEST_SUITE_P(AllScans, OracleTest, testing::ValuesIn(AllScans()), ScanName);

} // namespace

} // namespace opstest
