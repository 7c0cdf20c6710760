/*
 * Implements an in-memory picture and two ways of running the same scan over it, so that tests can
 * compare them. RunFast hands the case to the real routine in ops, while RunNaive walks the
 * positions itself and does the work one pixel at a time through platform calls. For a recolouring
 * both first set the tolerance window in the caller's ScanState, which the scan then keeps
 * updating. The yield helpers build on the platform's own yield count, so a test must schedule its
 * actions before it starts the scan.
 */
#include "ScanSupport.h"

#include <cctype>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace opstest {

// Every word starts as Padding and the loop then overwrites those inside the width, so the marker
// survives past each row's end: width 3 with padding 1 gives stride 4 and leaves words 3, 7, 11
// and so on marked. The size of bits is computed from stride, so stride must stay declared before
// it.
TestPicture::TestPicture(std::int32_t width, std::int32_t height, std::int32_t padding, color::ColorValue fill)
    : width(width)
    , height(height)
    , stride(width + padding)
    , bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), Padding)
{
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            Set(x, y, fill);
}

// The first row sets the width. A shorter later row, or a character the legend lacks, throws
// std::out_of_range from at(); extra characters in a longer row are ignored. No rows at all give a
// 0 by 0 picture.
TestPicture::TestPicture(
    const std::vector<std::string>& rows, const std::map<char, color::ColorValue>& legend, std::int32_t padding)
    : TestPicture(rows.empty() ? 0 : static_cast<std::int32_t>(rows.front().size()),
        static_cast<std::int32_t>(rows.size()), padding)
{
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            Set(x, y, legend.at(rows.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x))));
}

color::ColorValue TestPicture::At(std::int32_t x, std::int32_t y) const
{
    // The index is checked against the whole buffer, not the row, so an x past the width but
    // inside the stride reads a padding word instead of throwing.
    return platform::PixelToColor(
        bits.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)));
}

void TestPicture::Set(std::int32_t x, std::int32_t y, color::ColorValue c)
{
    bits.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x))
        = platform::ColorToPixel(c);
}

void TestPicture::SetWord(std::int32_t x, std::int32_t y, std::uint32_t word)
{
    bits.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)) = word;
}

std::vector<std::string> TestPicture::Render(const std::map<char, color::ColorValue>& legend) const
{
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < height; ++y) {
        std::string row;
        for (std::int32_t x = 0; x < width; ++x) {
            char c = '?';
            // The search runs on after a match, so when two keys share a colour the later one in
            // map order is shown.
            for (const auto& [key, value] : legend)
                if (value == At(x, y))
                    c = key;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

void TestPicture::Detach()
{
    // The copy must be taken before the loop below spoils the old words.
    std::vector<std::uint32_t> fresh = bits;
    // The mask changes each of the three colour bytes and leaves the alpha byte alone, so a stale
    // read gives a wrong colour rather than a transparent pixel.
    for (auto& w : bits)
        w ^= 0x00A5A5A5u;
    // Moving the vector hands over its allocation, so a surface fetched earlier still points at
    // live memory, now scrambled.
    retired.push_back(std::move(bits));
    bits = std::move(fresh);
}

// Each entry points into ops::Recolorings itself. Operations compare equal by that pointer, so a
// copy of a table entry would not match.
std::vector<Operation> Recolorings()
{
    std::vector<Operation> all;
    for (const ops::Recoloring& r : ops::Recolorings)
        all.push_back({ &r });
    return all;
}

std::vector<Operation> AllScans()
{
    std::vector<Operation> all = Recolorings();
    all.push_back(Operation::Presence);
    return all;
}

const char* Name(Operation op)
{
    return op.Recolours() ? op.recoloring->name : "Presence";
}

// A recolouring's number is its pointer distance from the start of the table; the presence check
// gets the table's size, which is its index at the end of AllScans().
unsigned Ordinal(Operation op)
{
    return static_cast<unsigned>(op.Recolours() ? op.recoloring - ops::Recolorings : std::size(ops::Recolorings));
}

namespace {

void SetWindow(ScanState& state, const ScanArgs& args)
{
    // The radius has to be in place before FindTolerance derives the bounds from it.
    state.tolerance.intTolerance = args.tolerance;
    state.Color = args.toReplace;
    state.tolerance.FindTolerance(state.Color);
}

// A yield of the pixel-by-pixel loop; false once the window has been closed inside it.
bool Yield()
{
    platform::DoEvents();
    return !platform::Closing();
}

// In the default rounding mode nearbyint takes halves to even: row 1 of 8 is 12.5 and gives 12,
// row 3 is 37.5 and gives 38. lastRow must not be 0.
std::int16_t Percent(std::int32_t y, std::int32_t lastRow)
{
    return static_cast<std::int16_t>(std::nearbyint(static_cast<double>(y * 100) / lastRow));
}

color::ColorValue Read(TestHost& host, std::int32_t x, std::int32_t y)
{
    return platform::GetPixel(host.WorkingSurface(), x, y);
}

// SetPixel writes the colour and keeps the pixel's alpha.
void Write(TestHost& host, std::int32_t x, std::int32_t y, color::ColorValue c)
{
    platform::SetPixel(host.WorkingSurface(), x, y, c);
}

// A wholly transparent pixel, whose colour nobody sees: never matched, recoloured or found.
bool Hidden(TestHost& host, std::int32_t x, std::int32_t y)
{
    return platform::IsTransparentAt(host.WorkingSurface(), x, y);
}

// Outline's neighbour test: reads into Color, splits, tests outside, and for a left or upper neighbour reads
// the pixel a second time for the comparison with the replacing colour. A transparent neighbour counts as outside and
// is never excused.
bool NeighbourKeeps(
    TestHost& host, ScanState& s, std::int32_t x, std::int32_t y, bool excuseReplacing, color::ColorValue replacing)
{
    s.Color = Read(host, x, y);
    s.tolerance.GetRGB(s.Color);
    const bool outside = s.tolerance.CheckTolerance(false) || Hidden(host, x, y);
    if (!excuseReplacing)
        return outside;
    // The left and upper neighbours were visited earlier and may already be painted. In a row of
    // three matching pixels the first turns into the replacing colour, and without this excuse it
    // could then keep the second from being painted.
    const color::ColorValue again = Read(host, x, y);
    return outside && (Hidden(host, x, y) || again != replacing);
}

void NaiveReplace(TestHost& host, ScanState& s, const ScanArgs& a, std::int32_t x, std::int32_t y)
{
    s.Color = Read(host, x, y);
    s.tolerance.GetRGB(s.Color);
    if (s.tolerance.CheckTolerance(true) && !Hidden(host, x, y))
        Write(host, x, y, a.replacing);
}

void NaiveIsolate(TestHost& host, ScanState& s, const ScanArgs& a, std::int32_t x, std::int32_t y)
{
    s.Color = Read(host, x, y);
    s.tolerance.GetRGB(s.Color);
    if (s.tolerance.CheckTolerance(false) && !Hidden(host, x, y))
        Write(host, x, y, a.replacing);
}

void NaiveOutline(TestHost& host, ScanState& s, const ScanArgs& a, std::int32_t x, std::int32_t y)
{
    bool paint = true;
    s.Color = Read(host, x, y);
    s.tolerance.GetRGB(s.Color);
    if (!s.tolerance.CheckTolerance(true) || Hidden(host, x, y))
        return;
    // A neighbour that clears paint does not end the tests. The rest are still read, so Color and
    // the split channels end as the last neighbour tested left them.
    if (x > 0 && NeighbourKeeps(host, s, x - 1, y, true, a.replacing))
        paint = false;
    // The last pixel column is lastColumn - 1: with lastColumn 5, x = 4 has no right neighbour to
    // read.
    if (x < a.lastColumn - 1 && NeighbourKeeps(host, s, x + 1, y, false, a.replacing))
        paint = false;
    if (y > 0 && NeighbourKeeps(host, s, x, y - 1, true, a.replacing))
        paint = false;
    if (y < a.lastRow - 1 && NeighbourKeeps(host, s, x, y + 1, false, a.replacing))
        paint = false;
    if (paint)
        Write(host, x, y, a.replacing);
}

// What each operation of ops::Recolorings does at one position, told with the window's own steps one pixel at a time.
struct NaiveLoop {
    ops::RecolorScan scan;
    void (*pixel)(TestHost& host, ScanState& s, const ScanArgs& a, std::int32_t x, std::int32_t y);
};
constexpr NaiveLoop NaiveLoops[] = {
    { ops::ReplaceColors, NaiveReplace },
    { ops::IsolateColor, NaiveIsolate },
    { ops::OutlineImage, NaiveOutline },
};

constexpr const NaiveLoop* NaiveLoopOf(ops::RecolorScan scan)
{
    for (const NaiveLoop& loop : NaiveLoops)
        if (loop.scan == scan)
            return &loop;
    return nullptr;
}

constexpr bool EveryOperationHasItsNaiveLoop()
{
    for (const ops::Recoloring& r : ops::Recolorings)
        if (NaiveLoopOf(r.scan) == nullptr)
            return false;
    return true;
}
static_assert(EveryOperationHasItsNaiveLoop(), "every operation of ops::Recolorings needs its loop in NaiveLoops");

void NaivePixel(TestHost& host, ScanState& s, const ScanArgs& a, std::int32_t x, std::int32_t y, bool& found)
{
    // The lookup needs no null test, because the static_assert above guarantees an entry for every
    // scan in the table.
    if (a.op.Recolours())
        NaiveLoopOf(a.op.recoloring->scan)->pixel(host, s, a, x, y);
    else if (Read(host, x, y) == a.replacing && !Hidden(host, x, y))
        found = true;
}

} // namespace

ScanOutcome RunFast(TestHost& host, ScanState& state, const ScanArgs& args)
{
    // The presence check returns before SetWindow, so the caller's state stays as it was.
    if (!args.op.Recolours()) {
        const ops::PresenceResult r = ops::CheckColorPresence(host, args.replacing, args.lastColumn, args.lastRow);
        return { r.end, r.found };
    }
    SetWindow(state, args);
    return { args.op.recoloring->scan(
                 host, state.tolerance, state.Color, args.replacing, args.lastColumn, args.lastRow),
        false };
}

ScanOutcome RunNaive(TestHost& host, ScanState& state, const ScanArgs& args)
{
    if (args.op.Recolours())
        SetWindow(state, args);
    bool found = false;
    // Both bounds are inclusive. With lastColumn and lastRow equal to width and height, the loop
    // also visits one column and one row past the picture. Only closing ends it early; it does not
    // consult CancelRequested.
    for (std::int32_t y = 0; y <= args.lastRow; ++y) {
        for (std::int32_t x = 0; x <= args.lastColumn; ++x) {
            NaivePixel(host, state, args, x, y, found);
            if (!Yield())
                return { ops::ScanEnd::Closed, found };
        }
        host.ShowProgress(Percent(y, args.lastRow));
        // Recolourings yield once more after each row's progress, and the presence check does not.
        if (args.op.Recolours() && !Yield())
            return { ops::ScanEnd::Closed, found };
    }
    return { ops::ScanEnd::Completed, found };
}

ScanOutcome RunIn(Loop loop, TestHost& host, ScanState& state, const ScanArgs& args)
{
    return loop == Loop::Fast ? RunFast(host, state, args) : RunNaive(host, state, args);
}

std::string TestName(std::string_view words)
{
    std::string name;
    for (const char c : words)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

YieldProbe::YieldProbe()
    : alive(std::make_shared<bool>(true))
{
}

YieldProbe::~YieldProbe()
{
    *alive = false;
}

void YieldProbe::At(std::int64_t n, std::function<void()> action)
{
    // The lambda holds its own reference to the flag, so the flag outlives the probe and an action
    // reached later finds it false and does nothing.
    platform::RunAtYield(n, [alive = alive, action = std::move(action)] {
        if (*alive)
            action();
    });
}

YieldCounter::YieldCounter()
    : start(platform::YieldCount())
{
}

std::int64_t YieldCounter::Count() const
{
    return platform::YieldCount() - start;
}

} // namespace opstest
