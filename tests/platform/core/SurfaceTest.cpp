/*
 * Tests bounded pixel access on 32-bit buffers, sampling of a zoomed picture, rounding to integers
 * with a range check, and actions fired at a chosen yield. Both pixel tests start from a fresh
 * guarded surface whose colours encode their own coordinates, so a wrong sample shows which pixel
 * it came from. The yield test measures from the count at its start, so earlier yields do not
 * matter.
 */
#include "platform/core/Surface.h"

#include "platform/core/Events.h"
#include "platform/core/Numeric.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

using platform::GetPixel;
using platform::SetPixel;
using platform::Surface;
using platform::ZoomedSurface;

namespace {
// A 3 x 2 surface inside a larger buffer, so that a stray write shows up in the padding.
struct GuardedSurface {
    std::vector<std::uint32_t> buffer = std::vector<std::uint32_t>(5 * 4, 0xDEADBEEF);
    // Rows start at buffer indexes 6 and 11, leaving a guard row above and below and a guard
    // column on each side. The pointer goes into buffer, so buffer must be declared first.
    Surface surface { buffer.data() + 5 + 1, 3, 2, 5 };
    GuardedSurface()
    {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                surface.Row(y)[x] = platform::ColorToPixel(color::RGB(x, y, 7));
    }
};
} // namespace

TEST(PixelAccess, ReadsAndWritesInsideOnly)
{
    GuardedSurface g;
    EXPECT_EQ(GetPixel(g.surface, 2, 1), color::RGB(2, 1, 7));
    EXPECT_EQ(GetPixel(g.surface, 0, 0), color::RGB(0, 0, 7));
    SetPixel(g.surface, 1, 1, 0x00123456);
    EXPECT_EQ(GetPixel(g.surface, 1, 1), 0x00123456);

    // Taken after the valid write, so a later difference comes from the writes outside. Near
    // misses land in the padding: (3, 0) is index 9 and (3, 2) is index 19, the last.
    const std::vector<std::uint32_t> before = g.buffer;
    const int outside[][2] = { { -1, 0 }, { 0, -1 }, { 3, 0 }, { 0, 2 }, { 3, 2 },
        { std::numeric_limits<int>::min(), 0 }, { 0, std::numeric_limits<int>::max() } };
    for (const auto& p : outside) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        EXPECT_EQ(GetPixel(g.surface, p[0], p[1]), -1);
        SetPixel(g.surface, p[0], p[1], 0x00FFFFFF);
    }
    EXPECT_EQ(g.buffer, before) << "a write outside the surface changed memory";
    EXPECT_EQ(GetPixel(Surface {}, 0, 0), -1);
}

TEST(PixelAccess, ZoomedDrawingIsSampledAsPainted)
{
    GuardedSurface g;
    ZoomedSurface z;
    z.picture = g.surface;
    z.stretched = g.surface;
    z.paintedWidth = 6; // twice the picture
    z.paintedHeight = 4;
    z.width = 7; // the box is a pixel larger than what was painted
    z.height = 4;
    z.background = 0x00ABCDEF;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(GetPixel(z, x, y), color::RGB(x / 2, y / 2, 7)) << x << "," << y;
    // Column 6 is inside the 7-pixel box but past the 6 painted columns, so it reads as
    // background; column 7 and row 4 are outside the box.
    EXPECT_EQ(GetPixel(z, 6, 0), 0x00ABCDEF);
    EXPECT_EQ(GetPixel(z, 7, 0), -1);
    EXPECT_EQ(GetPixel(z, 0, 4), -1);
    z.stretched = {};
    EXPECT_EQ(GetPixel(z, 2, 1), color::RGB(2, 1, 7)) << "without a stretch the picture shows at 1:1";
    EXPECT_EQ(GetPixel(z, 3, 1), 0x00ABCDEF);
}

TEST(Numeric, RoundsHalfToEvenAndOverflowsOutsideTheRange)
{
    struct Case {
        double v;
        int expected;
    };
    const Case cases[] = { { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { -0.5, 0 }, { -1.5, -2 }, { 32767.4, 32767 },
        { -32768.5, -32768 }, { 19205.67, 19206 } };
    for (const auto& k : cases) {
        EXPECT_EQ(platform::CInt(k.v), k.expected) << k.v;
        EXPECT_EQ(platform::CLng(k.v), k.expected) << k.v;
    }
    // 32767.5 is a tie that goes to the even 32768, one past the 16-bit maximum; -32768.5 above
    // goes to the even -32768 and still fits.
    for (double v : { 32767.5, 32768.0, -32768.6, 1e30 })
        EXPECT_THROW(platform::CInt(v), platform::RuntimeError) << v;
    EXPECT_EQ(platform::CLng(32767.5), 32768);
    EXPECT_THROW(platform::CLng(2147483647.5), platform::RuntimeError);
}

TEST(DoEvents, RunsAnActionAtAnExactYield)
{
    std::vector<std::int64_t> ranAt;
    const std::int64_t start = platform::YieldCount();
    // Registered with the later yield first, so each action has to fire by its own number.
    platform::RunAtYield(5, [&] { ranAt.push_back(platform::YieldCount() - start); });
    platform::RunAtYield(2, [&] { ranAt.push_back(platform::YieldCount() - start); });
    for (int i = 0; i < 4; ++i)
        platform::DoEvents();
    ASSERT_EQ(ranAt.size(), 1u) << "the action for the second yield";
    EXPECT_EQ(ranAt[0], 2);
    // A chunk that stops at the budget boundary accounts for the yields in between at once.
    const std::int64_t budget = platform::YieldBudget();
    EXPECT_EQ(budget, 0) << "the fifth yield is next";
    platform::DoEvents(budget + 1);
    ASSERT_EQ(ranAt.size(), 2u);
    EXPECT_EQ(ranAt[1], 5);
    platform::DoEvents(1000);
    EXPECT_EQ(platform::YieldCount() - start, 1005);
}
