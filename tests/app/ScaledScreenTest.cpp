#include "tests/app/ZoomFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <cmath>

// Run once for each of Qt's scale factors (QT_SCALE_FACTOR): 1, 1.25, 1.5 and 2.

namespace {
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;

QImage Checkerboard(int width, int height)
{
    QImage board(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            board.setPixel(x, y, (x + y) % 2 ? Blue : Red);
    return board;
}

class ScaledScreenTest : public testsupport::ZoomFixture {
protected:
    // Where the display picture's first pixel is on the window grabbed in screen pixels: its red corner cell, found
    // near where its widget begins.
    QPoint PictureOrigin(const QImage& shot) const
    {
        const double ratio = shot.devicePixelRatio();
        const QPointF begins = QPointF(window->picImage->mapTo(window.get(), QPoint(0, 0))) * ratio;
        for (int y = static_cast<int>(begins.y()) - 1; y <= static_cast<int>(begins.y()) + 1; ++y)
            for (int x = static_cast<int>(begins.x()) - 1; x <= static_cast<int>(begins.x()) + 1; ++x)
                if (shot.pixel(x, y) == Red && shot.pixel(x - 1, y) != Red && shot.pixel(x, y - 1) != Red)
                    return { x, y };
        return { -1, -1 };
    }

    // Presses the left button over the screen pixel at that point of the window, as the screen reports it: in the
    // middle of that pixel, in the widget pixels Qt hands on.
    void PickAtScreenPixel(QPoint pixel, double ratio) const
    {
        QWidget* target = testsupport::InnerArea(window->picImage);
        const QPointF local
            = (QPointF(pixel) + QPointF(0.5, 0.5)) / ratio - QPointF(target->mapTo(window.get(), QPoint(0, 0)));
        const QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
};
} // namespace

TEST_F(ScaledScreenTest, TheWindowAndItsTextGrowWithTheScale)
{
    const double ratio = window->devicePixelRatioF();
    RecordProperty("scale", QString::number(ratio).toStdString());
    const QImage shot = window->grab().toImage();
    // 7590 x 6630 twips: 506 x 442 pixels at 96 DPI, and as many more screen pixels as the screen's scale makes.
    EXPECT_EQ(shot.width(), static_cast<int>(std::round(506 * ratio)));
    EXPECT_EQ(shot.height(), static_cast<int>(std::round(442 * ratio)));
    EXPECT_NEAR(QFontInfo(window->cmdLoad->font()).pixelSize() * ratio, 11 * ratio, ratio);
}

TEST_F(ScaledScreenTest, PicturePixelsAreScreenPixelsAtEveryZoom)
{
    const double ratio = window->devicePixelRatioF();
    const int width = 24, height = 20;
    ASSERT_TRUE(Load(Checkerboard(width, height)).empty());
    for (int factor : { 1, 2, 4, 8 }) {
        SCOPED_TRACE(testing::Message() << factor << "x at scale " << ratio);
        ASSERT_TRUE(Click(ZoomButton(factor)).empty());
        const QImage shot = window->grab().toImage();
        const QPoint origin = PictureOrigin(shot);
        ASSERT_NE(origin, QPoint(-1, -1)) << "the picture's corner is not where its widget begins";
        // Every screen pixel of the picture shows the cell it belongs to: cells exactly factor x factor.
        for (int y = 0; y < height * factor; ++y)
            for (int x = 0; x < width * factor; ++x) {
                const QRgb expected = (x / factor + y / factor) % 2 ? Blue : Red;
                ASSERT_EQ(shot.pixel(origin.x() + x, origin.y() + y), expected) << "screen pixel " << x << "," << y;
            }
        // A pick at a cell's centre reads that cell.
        for (const QPoint cell : { QPoint(5, 3), QPoint(6, 3), QPoint(width - 1, height - 1) }) {
            SCOPED_TRACE(testing::Message() << "cell " << cell.x() << "," << cell.y());
            PickAtScreenPixel(origin + cell * factor + QPoint(factor / 2, factor / 2), ratio);
            EXPECT_EQ(window->clrToReplace->BackColor(),
                (cell.x() + cell.y()) % 2 ? color::RGB(0, 0, 255) : color::RGB(255, 0, 0));
        }
    }
}
