/*
 * Loads a large picture, zooms it to 8x and grabs the view, then checks that the process's peak
 * memory stayed far below what an enlarged copy would take.
 */
#include "tests/app/ZoomFixture.h"

#include <sys/resource.h>

namespace {
long PeakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a peak and never falls.
    return usage.ru_maxrss / 1024;
}

using ZoomMemoryTest = testsupport::ZoomFixture;
} // namespace

// This executable holds this test alone, so the process's peak is the zoom's: an enlarged surface of 32000 x 24000
// pixels would take 3 GB.
TEST_F(ZoomMemoryTest, ZoomOfALargePictureCostsNoEnlargedSurface)
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    picture.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_TRUE(Load(picture).empty()) << "at 1:1 the viewport scrolls it in a coarser unit";
    picture = QImage();

    EXPECT_TRUE(Click(window->cmd8x).empty()) << "scrolled in a coarser unit at 8x too";
    EXPECT_EQ(window->currentScale, 8);
    // 4000 x 8 = 32000, and 10 pixels more.
    EXPECT_EQ(window->picImage->width(), 32010);
    const QImage shown = Shown();
    EXPECT_EQ(platform::FromQColor(shown.pixelColor(0, 0)), color::RGB(1, 2, 3));
    // At 8x source pixel 0 covers display pixels 0 to 7, and 8 begins the next one.
    EXPECT_EQ(platform::FromQColor(shown.pixelColor(7, 7)), color::RGB(1, 2, 3));
    EXPECT_EQ(platform::FromQColor(shown.pixelColor(8, 0)), color::RGB(10, 200, 30));
    EXPECT_EQ(platform::FromQColor(shown.pixelColor(100, 100)), color::RGB(10, 200, 30));

    const long peak = PeakResidentMegabytes();
    RecordProperty("peakResidentMegabytes", static_cast<int>(peak));
    EXPECT_LT(peak, 400) << "megabytes at the peak";
}
