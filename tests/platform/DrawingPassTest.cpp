#include "NumberedPicture.h"
#include "platform/Drawing.h"

#include <QImage>
#include <gtest/gtest.h>

using platform::Drawing;
using platform::Picture;

namespace {
constexpr color::ColorValue Written = 0x00123456;

using drawingtest::Numbered;

Drawing WorkingDrawing(bool doubleBuffered)
{
    Drawing d;
    d.SetPersistent(true);
    d.SetDoubleBuffered(doubleBuffered);
    d.SetPicture(Numbered(5, 3));
    d.SetSize({ 5, 3 });
    return d;
}

const void* Bits(const Picture& p)
{
    return p.Image().constBits();
}
} // namespace

// A pass on a double-buffered drawing reads the picture and writes elsewhere; whoever reads the drawing meanwhile
// gets the positions written from the pass and every other one from the picture, and the pass then goes on in place.
TEST(DrawingPass, WritesBesideThePictureAndIsCompletedWhenRead)
{
    struct Case {
        const char* name;
        std::int64_t begin, end; // positions the pass wrote, row-major
    };
    const Case cases[] = {
        { "nothing written yet", -1, -1 },
        { "from the start into the second row", 0, 7 },
        { "handed out in the middle of the scan", 4, 9 },
        { "everything", 0, 15 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Drawing d = WorkingDrawing(true);
        const void* picture = Bits(d.GetPicture());
        const platform::PassSurface pass = d.DrawingPass();
        ASSERT_FALSE(pass.InPlace());
        EXPECT_EQ(static_cast<const void*>(pass.source.bits), picture);
        ASSERT_NE(static_cast<const void*>(pass.target.bits), picture);
        pass.written->begin = k.begin;
        pass.written->end = k.end;
        for (std::int64_t p = std::max<std::int64_t>(k.begin, 0); p < k.end; ++p)
            platform::SetPixel(
                pass.target, static_cast<std::int32_t>(p % 5), static_cast<std::int32_t>(p / 5), Written);

        const platform::ZoomedSurface read = d.Read();
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 5; ++x) {
                const std::int64_t p = y * 5 + x;
                const bool written = p >= k.begin && p < k.end;
                EXPECT_EQ(platform::GetPixel(read, x, y), written ? Written : color::RGB(x, y, 7)) << x << "," << y;
                EXPECT_EQ(platform::GetPixel(d.GetPicture().ConstSurface(), x, y), color::RGB(x, y, 7))
                    << "the picture is never written";
            }
        const platform::PassSurface again = d.DrawingPass();
        EXPECT_TRUE(again.InPlace());
        EXPECT_EQ(again.target.bits, pass.target.bits);
        d.Commit();
        EXPECT_EQ(static_cast<const void*>(Bits(d.GetPicture())), static_cast<const void*>(pass.target.bits));
    }
}

// The picture a commit replaces is the next pass's buffer, unless it is still held elsewhere (a save or copy under
// way, a step to go back to): then it is left as it is and the pass writes a buffer of its own.
TEST(DrawingPass, TheReplacedPictureIsTheNextBufferUnlessItIsHeld)
{
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "held" : "not held");
        Drawing d = WorkingDrawing(true);
        const platform::PassSurface first = d.DrawingPass();
        platform::SetPixel(first.target, 0, 0, Written);
        first.written->begin = 0;
        first.written->end = 1;
        d.Commit();
        const Picture before = held ? d.GetPicture() : Picture();
        const void* replaced = Bits(d.GetPicture());
        d.Commit(); // as the redisplay after a scan commits once more, with nothing new drawn
        d.SetPicture(d.Image());
        const platform::PassSurface next = d.DrawingPass();
        platform::SetPixel(next.target, 0, 0, Written);
        next.written->begin = 0;
        next.written->end = 1;
        d.Commit();
        const platform::PassSurface third = d.DrawingPass();
        ASSERT_FALSE(third.InPlace());
        EXPECT_EQ(third.target.bits == replaced, !held);
        EXPECT_NE(static_cast<const void*>(third.target.bits), Bits(d.GetPicture()));
        if (held) {
            EXPECT_EQ(platform::GetPixel(before.ConstSurface(), 0, 0), Written);
            EXPECT_EQ(platform::GetPixel(before.ConstSurface(), 1, 0), color::RGB(1, 0, 7));
        }
    }
}

// Each picture, whatever size the one before had, gets a pass whose buffer has its size and stride.
TEST(DrawingPass, EveryPictureGetsABufferOfItsOwnSize)
{
    Drawing d = WorkingDrawing(true);
    const QSize sizes[] = { { 5, 3 }, { 4, 6 }, { 4, 6 }, { 9, 1 }, { 5, 3 } };
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        d.SetPicture(Numbered(size.width(), size.height()));
        d.SetSize(size); // as the box does once AutoSize has resized it
        for (int pass = 0; pass < 2; ++pass) {
            const platform::PassSurface p = d.DrawingPass();
            ASSERT_FALSE(p.InPlace());
            EXPECT_EQ(p.target.width, size.width());
            EXPECT_EQ(p.target.height, size.height());
            EXPECT_EQ(p.target.stride, p.source.stride);
            d.Commit();
        }
    }
}

TEST(DrawingPass, ANewPictureDropsAPendingPass)
{
    Drawing d = WorkingDrawing(true);
    const platform::PassSurface pass = d.DrawingPass();
    platform::SetPixel(pass.target, 2, 1, Written);
    pass.written->begin = 0;
    pass.written->end = 15;
    d.SetPicture(Numbered(5, 3));
    EXPECT_EQ(platform::GetPixel(d.Read(), 2, 1), color::RGB(2, 1, 7));
}

// Without a second buffer a pass works in place on a copy of its own, the picture handed in staying as it was.
TEST(DrawingPass, WithoutDoubleBufferingWorksInPlace)
{
    Drawing d = WorkingDrawing(false);
    const Picture picture = d.GetPicture();
    const platform::PassSurface pass = d.DrawingPass();
    EXPECT_TRUE(pass.InPlace());
    EXPECT_EQ(pass.source.bits, pass.target.bits);
    platform::SetPixel(pass.target, 1, 1, Written);
    EXPECT_EQ(platform::GetPixel(d.Read(), 1, 1), Written);
    EXPECT_EQ(platform::GetPixel(picture.ConstSurface(), 1, 1), color::RGB(1, 1, 7));
}
