#pragma once

#include "app/frmHuetrim.h"
#include "platform/SystemColors.h"
#include "tests/support/WindowAccess.h"
#include "tests/support/WindowDriver.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Every pixel of this picture has its own colour (within 256 x 256), so a read names the pixel it came from.
inline color::ColorValue NumberedAt(int x, int y)
{
    return color::RGB(x % 256, y % 256, 77);
}

// Written row by row, so that even pictures of a hundred megapixels are made quickly.
inline QImage Numbered(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x % 256, y % 256, 77);
    }
    return image;
}

// A shown main window into which tests put pictures the way a load does, and which they zoom with its buttons.
class ZoomFixture : public testing::Test {
protected:
    void SetUp() override { Open(); }

    void Open()
    {
        window = std::make_unique<app::frmHuetrim>();
        ShowAndWait(window.get());
    }

    // The working picture and the display at 1:1, as a load leaves them before its layout.
    void Put(const QImage& image)
    {
        window->picImg->setPicture(platform::Picture(image));
        window->picImage->setPicture(window->picImg->GetPicture());
    }

    // The picture shown exactly as a load or an import shows it, layout included; returns the messages shown.
    std::vector<ShownMessage> Load(const QImage& image)
    {
        return CaptureMessages([&] { app::TestAccess::ShowPicture(*window, platform::Picture(image)); });
    }

    std::vector<ShownMessage> LayOut()
    {
        return CaptureMessages([&] { app::TestAccess::ArrangeScrollBars(*window); });
    }

    std::vector<ShownMessage> Click(platform::CommandButton* button)
    {
        return CaptureMessages([&] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    platform::CommandButton* ZoomButton(int factor) const
    {
        switch (factor) {
        case 1:
            return window->cmd1X;
        case 2:
            return window->cmd2X;
        case 4:
            return window->cmd4X;
        case 8:
            return window->cmd8x;
        }
        throw std::invalid_argument("no zoom button for factor " + std::to_string(factor));
    }

    // What the viewport's inner area shows, display picture, bars and corner box included.
    QImage Shown() const { return window->picContain->Client()->grab().toImage(); }
    color::ColorValue ShownAt(QPoint p) const { return platform::FromQColor(Shown().pixelColor(p)); }

    // What GetPixel reads off the display picture at a display pixel.
    color::ColorValue Read(int x, int y) const { return platform::GetPixel(window->picImage->hDC(), x, y); }

    std::unique_ptr<app::frmHuetrim> window;
};

} // namespace testsupport
