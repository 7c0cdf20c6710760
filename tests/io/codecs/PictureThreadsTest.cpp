#include "platform/memory/PictureThreads.h"

#include "io/codecs/PictureDecoding.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QByteArray>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace io::fixtures;

namespace {

// What a read and a write make of the same pictures, on the calling thread alone and with helpers.
struct Made {
    std::vector<QImage> read;
    std::vector<QByteArray> written;
};

Made ReadAndWrite(const std::vector<QByteArray>& files, const QImage& picture)
{
    Made made;
    for (const QByteArray& file : files)
        made.read.push_back(io::DecodePicture(file).value_or(QImage()));
    made.written = { io::EncodeBmp(picture), io::EncodePng(picture) };
    return made;
}

class ThreadsPerPicture : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::SetThreadsPerPicture(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    }
};

} // namespace

// Large enough for the readers and writers to share their work out among helpers, where the machine has them.
TEST_F(ThreadsPerPicture, OneThreadMakesWhatSeveralMake)
{
    const QImage picture = MakePattern(2100, 1000);
    const std::vector<QByteArray> files
        = { Encode(picture, "bmp"), Encode(picture, "jpeg", 90), Encode(picture, "png") };
    const Made several = ReadAndWrite(files, picture);
    platform::SetThreadsPerPicture(1);
    const Made one = ReadAndWrite(files, picture);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(one.read[i].isNull());
        EXPECT_TRUE(one.read[i] == several.read[i]);
    }
    EXPECT_TRUE(one.written == several.written);
    EXPECT_TRUE(one.read[0] == picture);
}

// A filter given to the writer changes the file as if it had changed the picture first, on one thread or with
// helpers, and leaves the picture itself as it was.
TEST_F(ThreadsPerPicture, FilteredRowsAreWrittenAsTheFilteredPictureIs)
{
    const QImage picture = MakePattern(2100, 1000).convertToFormat(QImage::Format_RGBX8888);
    const QImage before = picture.copy();
    const auto invert = [](std::uint32_t* pixels, int count) {
        for (int x = 0; x < count; ++x)
            pixels[x] ^= 0x00FFFFFFu;
    };
    QImage inverted = picture.copy();
    for (int y = 0; y < inverted.height(); ++y)
        invert(reinterpret_cast<std::uint32_t*>(inverted.scanLine(y)), inverted.width());
    const QByteArray expected = io::EncodeBmp(inverted);
    for (const int threads : { 1, 4 }) {
        SCOPED_TRACE(threads);
        platform::SetThreadsPerPicture(threads);
        EXPECT_TRUE(io::EncodeBmp(picture, invert) == expected);
        EXPECT_TRUE(picture == before);
    }
}
