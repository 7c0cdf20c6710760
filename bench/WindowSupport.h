#pragma once

#include "app/frmHuetrim.h"
#include "color/Color.h"
#include "platform/Picture.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdint>

// What the benchmarks of the window share: the picture they work on and the way it gets into the window.
namespace bench {

// Gradients with a little noise, like a photograph: red growing to the right, green downwards, and blue as blue(x, y)
// gives, the same noise added to all three.
template<typename Blue> QImage NoisyGradient(int width, int height, Blue blue)
{
    QImage image(width, height, platform::Picture::Format);
    std::uint32_t seed = 1;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const int r = std::clamp(x * 255 / width + noise, 0, 255);
            const int g = std::clamp(y * 255 / height + noise, 0, 255);
            const int b = std::clamp(blue(x, y) + noise, 0, 255);
            row[x] = platform::ColorToPixel(color::RGB(r, g, b));
        }
    }
    return image;
}

// The picture in the window as a load shows it, at 1x, but without laying out the scroll bars: the benchmarks place
// the display themselves and time clicks and repaints, not the layout.
inline void ShowInWindow(app::frmHuetrim& window, const QImage& picture)
{
    window.picImg->setPicture(platform::Picture(picture));
    window.picImage->setPicture(window.picImg->GetPicture());
    window.currentScale = 1;
    for (QWidget* c : window.PictureControls())
        c->setEnabled(true);
}

// The display redone at a zoom factor, the scroll bars again left as they are.
inline void ZoomWindow(app::frmHuetrim& window, int factor)
{
    window.currentScale = static_cast<std::int16_t>(factor);
    window.ResizeImage(window.currentScale);
}

} // namespace bench
