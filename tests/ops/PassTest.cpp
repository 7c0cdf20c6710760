#include "ScanSupport.h"
#include "platform/core/Events.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace opstest {
namespace {

// A host that keeps each pass's result apart from the picture it reads, as a double-buffered working picture does:
// the pass reads `picture` and writes `beside`, and the drawing is `beside` over the extent written, `picture`
// everywhere else.
class BesideHost : public TestHost {
public:
    BesideHost(TestPicture& picture, TestPicture& beside)
        : TestHost(picture)
        , beside(beside)
    {
    }

    platform::PassSurface WorkingPass() override
    {
        const platform::Surface source = picture.Surface();
        if (inPlace)
            return { source, source, nullptr };
        return { source, beside.Surface(), &written };
    }

    ColorValue Drawn(std::int32_t x, std::int32_t y) const
    {
        const std::int64_t p = std::int64_t { y } * picture.Width() + x;
        const bool fromBeside = !inPlace && written.begin >= 0 && p >= written.begin && p < written.end;
        return (fromBeside ? beside : picture).At(x, y);
    }
    std::vector<ColorValue> Drawing() const
    {
        std::vector<ColorValue> all;
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            for (std::int32_t x = 0; x < picture.Width(); ++x)
                all.push_back(Drawn(x, y));
        return all;
    }
    // The drawing made whole in the picture, which later passes then work on in place: what happens when anything
    // else asks for the drawing mid-scan.
    void Complete()
    {
        Flatten();
        inPlace = true;
    }
    // The drawing committed as the new picture and a fresh buffer taken for the rest of the pass: a zoom mid-scan.
    void Commit()
    {
        Flatten();
        for (std::int32_t y = 0; y < beside.Height(); ++y)
            for (std::int32_t x = 0; x < beside.Width(); ++x)
                beside.Set(x, y, 0x00A5A5A5);
        written = {};
        inPlace = false;
    }

    TestPicture& beside;
    platform::PassExtent written;
    bool inPlace = false;

private:
    void Flatten()
    {
        const std::vector<ColorValue> all = Drawing();
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            for (std::int32_t x = 0; x < picture.Width(); ++x)
                picture.Set(x, y, all[static_cast<std::size_t>(y * picture.Width() + x)]);
    }
};

enum class Step { Look, Complete, Commit, Close };

struct Seen {
    std::vector<ColorValue> drawing;
    ColorValue Color;
    std::vector<std::int16_t> progress;
    bool operator==(const Seen&) const = default;
};

struct Outcome {
    ops::ScanEnd end;
    std::int64_t yields;
    Seen last;
    std::vector<Seen> seen;
    bool paddingIntact;
};

bool PaddingIntact(const TestPicture& p, std::int32_t padding)
{
    const auto stride = static_cast<std::size_t>(p.Width() + padding);
    for (std::size_t i = 0; i < p.Words().size(); ++i)
        if (i % stride >= static_cast<std::size_t>(p.Width()) && p.Words()[i] != TestPicture::Padding)
            return false;
    return true;
}

// Runs the fast scan either in place on the picture or beside it, with the same steps taken at the same yields.
Outcome RunScan(const ScanArgs& args, const std::vector<ColorValue>& colours, std::int32_t w, std::int32_t h,
    const std::vector<std::pair<std::int64_t, Step>>& steps, bool beside)
{
    constexpr std::int32_t Padding = 1;
    TestPicture picture(w, h, Padding);
    TestPicture other(w, h, Padding, 0x00A5A5A5);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            picture.Set(x, y, colours[static_cast<std::size_t>(y * w + x)]);
    BesideHost host(picture, other);
    host.inPlace = !beside;
    ScanState state;
    Outcome out;
    const auto look = [&] { return Seen { host.Drawing(), state.Color, host.progress }; };
    const YieldCounter yields;
    {
        YieldProbe probe;
        for (const auto& [n, step] : steps)
            probe.At(n, [&, step = step] {
                if (step == Step::Complete && beside)
                    host.Complete();
                if (step == Step::Commit && beside)
                    host.Commit();
                if (step == Step::Close)
                    platform::SetClosing(true);
                out.seen.push_back(look());
            });
        out.end = RunFast(host, state, args).end;
    }
    platform::SetClosing(false);
    out.yields = yields.Count();
    out.last = look();
    out.paddingIntact = PaddingIntact(picture, Padding) && PaddingIntact(other, Padding);
    return out;
}

class PassTest : public EachScan { };

// A scan that writes its result beside the picture leaves every yield, and its end, seeing exactly what the scan in
// place does, whether the drawing is completed or committed in the middle of it.
void BesideThePictureSeesWhatInPlaceSees(Operation op)
{
    // The last is larger than the caches, where the result is streamed to memory.
    const Size sizes[] = { { 1, 1 }, { 2, 3 }, { 7, 5 }, { 40, 6 }, { 1100, 3 }, { 130, 90 }, { 2100, 2001 } };
    std::mt19937 rng(77u + Ordinal(op));
    for (const Size s : sizes) {
        const int seeds = s.w * s.h > 1000000 ? 2 : 12;
        for (int seed = 0; seed < seeds; ++seed) {
            const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            const ColorValue palette[] = { color::RGB(10, 20, 30), color::RGB(12, 20, 30), color::RGB(200, 90, 5),
                color::RGB(10, 21, 31), 0x00FFFFFF, static_cast<ColorValue>(rng() & 0xFFFFFF) };
            ScanArgs args;
            args.op = op;
            args.toReplace = palette[0];
            args.tolerance = static_cast<std::int16_t>(pick(3));
            args.replacing = pick(2) ? palette[4] : palette[1];
            args.lastColumn = s.w + (pick(3) == 0 ? -1 : 0);
            args.lastRow = s.h + (pick(3) == 0 ? 1 : 0);
            std::vector<ColorValue> colours(static_cast<std::size_t>(s.w * s.h));
            ColorValue current = palette[0];
            for (ColorValue& c : colours) {
                if (pick(3) == 0)
                    current = palette[pick(6)];
                c = current;
            }
            const std::int64_t total = std::int64_t { args.lastRow + 1 } * (args.lastColumn + 2);
            std::vector<std::pair<std::int64_t, Step>> steps;
            for (int i = pick(5); i > 0; --i) {
                const Step kinds[] = { Step::Look, Step::Complete, Step::Commit, Step::Commit, Step::Close };
                steps.emplace_back(
                    static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(total)) + 1, kinds[pick(5)]);
            }
            std::stable_sort(
                steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", seed " << seed);
            const Outcome inPlace = RunScan(args, colours, s.w, s.h, steps, false);
            const Outcome beside = RunScan(args, colours, s.w, s.h, steps, true);
            EXPECT_EQ(beside.end, inPlace.end);
            EXPECT_EQ(beside.yields, inPlace.yields);
            EXPECT_TRUE(beside.last == inPlace.last);
            EXPECT_TRUE(beside.paddingIntact);
            ASSERT_EQ(beside.seen.size(), inPlace.seen.size());
            for (std::size_t i = 0; i < beside.seen.size(); ++i)
                EXPECT_TRUE(beside.seen[i] == inPlace.seen[i]) << "inside yield " << steps[i].first;
        }
    }
}

TEST_P(PassTest, BesideThePictureSeesWhatInPlaceSees)
{
    BesideThePictureSeesWhatInPlaceSees(GetParam());
}

// The outline as processors without AVX2 run it.
TEST(NarrowOutline, BesideThePictureSeesWhatInPlaceSees)
{
    const NarrowOutline narrow;
    BesideThePictureSeesWhatInPlaceSees(Operation::Outline);
    platform::SetClosing(false);
}

INSTANTIATE_TEST_SUITE_P(RecolouringScans, PassTest, testing::ValuesIn(Recolorings()), ScanName);

} // namespace

} // namespace opstest
