#pragma once

#include "color/Color.h"
#include "color/Tolerance.h"
#include "ops/Operations.h"
#include "ops/OutlineKernel.h"
#include "ops/Presence.h"
#include "ops/Scan.h"
#include "platform/core/Events.h"
#include "platform/core/Surface.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The tests of the scans live in this namespace too, and use these names as they are.
namespace opstest {

using color::ColorValue;
using color::RGB;

// An in-memory working picture. Rows may be padded past the width; the padding holds a value no pixel write can
// produce, so a write beyond a row's end shows.
class TestPicture {
public:
    static constexpr std::uint32_t Padding = 0x5A123456u;

    TestPicture(std::int32_t width, std::int32_t height, std::int32_t padding = 0, color::ColorValue fill = 0);
    // One string per row, one character per pixel, each looked up in the legend.
    TestPicture(const std::vector<std::string>& rows, const std::map<char, color::ColorValue>& legend,
        std::int32_t padding = 0);

    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }
    platform::Surface Surface() { return { bits.data(), width, height, stride }; }
    color::ColorValue At(std::int32_t x, std::int32_t y) const;
    // Sets an opaque pixel of that colour.
    void Set(std::int32_t x, std::int32_t y, color::ColorValue c);
    // Sets the pixel word itself: the colour in its low three bytes, the alpha in its top byte.
    void SetWord(std::int32_t x, std::int32_t y, std::uint32_t word);
    // The picture as rows of legend characters, '?' for a colour the legend lacks.
    std::vector<std::string> Render(const std::map<char, color::ColorValue>& legend) const;

    // Moves the pixels to a fresh buffer and scrambles the old one, which stays allocated: what a commit followed
    // by a detaching fetch does to a surface held across a yield.
    void Detach();
    int Detaches() const { return static_cast<int>(retired.size()); }

    // Every word, padding included.
    const std::vector<std::uint32_t>& Words() const { return bits; }

private:
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    std::vector<std::uint32_t> bits;
    std::vector<std::vector<std::uint32_t>> retired;
};

class TestHost : public ops::ScanHost {
public:
    explicit TestHost(TestPicture& picture)
        : picture(picture)
    {
    }
    platform::Surface WorkingSurface() override
    {
        ++fetches;
        return picture.Surface();
    }
    void ShowProgress(std::int16_t percent) override { progress.push_back(percent); }
    bool CancelRequested() override { return cancel; }

    TestPicture& picture;
    bool cancel = false;
    std::vector<std::int16_t> progress;
    int fetches = 0;
};

// A scan as the tests run it: an operation of ops::Recolorings, or the presence check, which only reads.
struct Operation {
    const ops::Recoloring* recoloring = nullptr; // none for the presence check

    static const Operation Replace;
    static const Operation Isolate;
    static const Operation Outline;
    static const Operation Presence;

    constexpr bool Recolours() const { return recoloring != nullptr; }
    bool operator==(const Operation&) const = default;
};

// The operation of that name in ops::Recolorings; a name the table lacks does not compile.
consteval Operation Recoloring(std::string_view name)
{
    for (const ops::Recoloring& r : ops::Recolorings)
        if (name == r.name)
            return { &r };
    throw "no operation of that name in ops::Recolorings";
}

inline constexpr Operation Operation::Replace = Recoloring("Replace");
inline constexpr Operation Operation::Isolate = Recoloring("Isolate");
inline constexpr Operation Operation::Outline = Recoloring("Outline");
inline constexpr Operation Operation::Presence = {};

// Every operation of ops::Recolorings, in its order.
std::vector<Operation> Recolorings();
// Those, then the presence check.
std::vector<Operation> AllScans();

const char* Name(Operation op);
// The scan's place in AllScans(), which seeds its random cases.
unsigned Ordinal(Operation op);
inline void PrintTo(Operation op, std::ostream* os)
{
    *os << Name(op);
}

// While it lives, outlines run the narrower vectors that processors without AVX2 get.
struct NarrowOutline {
    NarrowOutline() { ops::detail::UseOutlineKernel(&ops::detail::NarrowOutlineKernel()); }
    ~NarrowOutline() { ops::detail::UseOutlineKernel(nullptr); }
    NarrowOutline(const NarrowOutline&) = delete;
    NarrowOutline& operator=(const NarrowOutline&) = delete;
};

struct ScanArgs {
    Operation op = Operation::Replace;
    color::ColorValue toReplace = 0; // the colour the bounds are set from
    std::int16_t tolerance = 0;
    color::ColorValue replacing = 0; // the colour written, or sought by the presence check
    std::int32_t lastColumn = 0;
    std::int32_t lastRow = 0;
};

// The state a scan leaves or an observer inside a yield sees.
struct ScanState {
    color::ToleranceState tolerance;
    color::ColorValue Color = 0;
};

struct ScanOutcome {
    ops::ScanEnd end = ops::ScanEnd::Completed;
    bool found = false;
};

// Sets the bounds from args.toReplace as the window does before a scan, then runs the operation.
ScanOutcome RunFast(TestHost& host, ScanState& state, const ScanArgs& args);
// The same through the pixel-by-pixel loop: a fresh surface for every read and write, one yield per call.
ScanOutcome RunNaive(TestHost& host, ScanState& state, const ScanArgs& args);

// The two ways a case is run, which must agree on it: the real loops and the pixel-by-pixel one.
enum class Loop { Fast, Naive };
inline constexpr Loop BothLoops[] = { Loop::Fast, Loop::Naive };
ScanOutcome RunIn(Loop loop, TestHost& host, ScanState& state, const ScanArgs& args);
inline void PrintTo(Loop loop, std::ostream* os)
{
    *os << (loop == Loop::Fast ? "fast" : "pixel by pixel");
}

// A name for a case of a table in the letters and digits alone that test names allow.
std::string TestName(std::string_view words);

// A test run once for each scan it is given, named after it; whatever a scan's closing of the window leaves, the next
// finds it open.
class EachScan : public testing::TestWithParam<Operation> {
protected:
    void TearDown() override { platform::SetClosing(false); }
};
inline std::string ScanName(const testing::TestParamInfo<Operation>& info)
{
    return Name(info.param);
}

struct Size {
    std::int32_t w, h;
};

// Runs actions at chosen yields of a scan. Actions scheduled but never reached stay harmless after the probe is gone.
class YieldProbe {
public:
    YieldProbe();
    ~YieldProbe();
    YieldProbe(const YieldProbe&) = delete;
    YieldProbe& operator=(const YieldProbe&) = delete;

    // The n-th yield from now, 1 being the next.
    void At(std::int64_t n, std::function<void()> action);

private:
    std::shared_ptr<bool> alive;
};

// Counts the yields made while it lives.
class YieldCounter {
public:
    YieldCounter();
    std::int64_t Count() const;

private:
    std::int64_t start;
};

} // namespace opstest
