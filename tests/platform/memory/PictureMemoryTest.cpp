#include "platform/memory/PictureMemory.h"

#include <QImage>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

using platform::HugePage;

namespace {
bool AlignedToHugePage(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % HugePage == 0;
}

void Number(QImage& image)
{
    auto* words = reinterpret_cast<std::uint32_t*>(image.bits());
    for (qsizetype i = 0; i < image.sizeInBytes() / 4; ++i)
        words[i] = static_cast<std::uint32_t>(i * 2654435761u);
}

bool Numbered(const QImage& image)
{
    const auto* words = reinterpret_cast<const std::uint32_t*>(image.constBits());
    for (qsizetype i = 0; i < image.sizeInBytes() / 4; ++i)
        if (words[i] != static_cast<std::uint32_t>(i * 2654435761u))
            return false;
    return true;
}
} // namespace

TEST(PictureMemory, PicturesAreInTheWorkingFormatAndLargeOnesStartOnAHugePage)
{
    struct Case {
        QSize size;
        bool large;
    };
    const Case cases[] = {
        { { 1, 1 }, false }, { { 300, 7 }, false }, { { 1023, 512 }, false },
        { { 1024, 512 }, true }, // exactly one huge page
        { { 4000, 3000 }, true }, { { 3, 400000 }, true }, // rows of 12 bytes, not a multiple of 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        QImage picture = platform::AllocatePicture(c.size);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), c.size);
        EXPECT_EQ(picture.format(), platform::PictureFormat);
        EXPECT_EQ(picture.bytesPerLine(), c.size.width() * 4);
        if (c.large) {
            EXPECT_TRUE(AlignedToHugePage(picture.constBits()));
        }
        // Every byte is ours to write and read back.
        Number(picture);
        EXPECT_TRUE(Numbered(picture));
    }
    EXPECT_TRUE(platform::AllocatePicture(QSize(0, 10)).isNull());
    EXPECT_TRUE(platform::AllocatePicture(QSize(10, 0)).isNull());
}

// Pages are made ready while a writer may already have written them: nothing written is lost, wherever the range
// starts and ends.
TEST(PictureMemory, PreparingPagesKeepsWhatIsInThem)
{
    QImage picture = platform::AllocatePicture(QSize(2000, 3000));
    ASSERT_FALSE(picture.isNull());
    Number(picture);
    auto* bytes = picture.bits();
    const auto all = static_cast<std::size_t>(picture.sizeInBytes());
    platform::PreparePages(bytes, all);
    platform::PreparePages(bytes + 4097, all - 3 * HugePage);
    platform::PreparePages(bytes + 12, 100);
    platform::PreparePagesAhead(bytes + HugePage / 2, all - HugePage).join();
    EXPECT_TRUE(Numbered(picture));
}

// A prepared picture is taken with its second half still being made ready: what the taker writes meanwhile stays.
TEST(PictureMemory, APreparedPictureIsWhollyWritableOnceTaken)
{
    platform::PreparedPicture prepared(QSize(1500, 1000));
    EXPECT_EQ(prepared.Size(), QSize(1500, 1000));
    QImage picture = prepared.Take();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1500, 1000));
    EXPECT_EQ(picture.format(), platform::PictureFormat);
    Number(picture);
    // The thread that makes pages ready works in turn: once this is taken, it is done with the picture before.
    platform::PreparedPicture(QSize(1, 1)).Take();
    EXPECT_TRUE(Numbered(picture));
}

// One not taken, or taken and dropped at once, lets its memory go whatever the thread is doing with it.
TEST(PictureMemory, PreparedPicturesDroppedAtAnyPointAreFreed)
{
    for (int i = 0; i < 8; ++i) {
        platform::PreparedPicture dropped(QSize(2000, 1500));
        if (i % 2 == 0)
            platform::ReleaseInBackground(dropped.Take());
    }
    QImage last = platform::PreparedPicture(QSize(2000, 1500)).Take();
    ASSERT_FALSE(last.isNull());
    Number(last);
    EXPECT_TRUE(Numbered(last));
}

// Released in the background, a picture someone else still holds stays whole for them.
TEST(PictureMemory, ReleasingASharedPictureLeavesTheOtherHolderItsPixels)
{
    QImage kept = platform::AllocatePicture(QSize(2000, 1000));
    ASSERT_FALSE(kept.isNull());
    Number(kept);
    QImage share = kept;
    platform::ReleaseInBackground(std::move(share));
    EXPECT_TRUE(share.isNull());
    // Pictures released after it are freed after it; the last one's pages are made ready only once those are done.
    for (int i = 0; i < 3; ++i)
        platform::ReleaseInBackground(platform::AllocatePicture(QSize(2000, 1000)));
    QImage after = platform::PreparedPicture(QSize(2000, 1000)).Take();
    EXPECT_FALSE(after.isNull());
    EXPECT_TRUE(kept.isDetached());
    EXPECT_TRUE(Numbered(kept));
}
