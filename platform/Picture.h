#pragma once

#include "platform/core/Surface.h"
#include "platform/memory/PictureMemory.h"

#include <QImage>
#include <cstdint>

namespace platform {

// A picture object: pixels in the working format (RGBX8888 for an opaque picture, RGBA8888 with straight alpha for
// one with any pixel that is not) and its stored size in HIMETRIC. Copies share their pixels until one of them is
// drawn on.
class Picture {
public:
    Picture() = default;
    explicit Picture(QImage image);

    bool IsEmpty() const { return image_.isNull(); }
    // Stored size in HIMETRIC (0.01 mm): pixels x 2540 / 96, rounded to the nearest.
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t PixelWidth() const { return image_.width(); }
    std::int32_t PixelHeight() const { return image_.height(); }

    const QImage& Image() const { return image_; }
    // Read-only pixel view; valid while this picture lives and is not assigned.
    Surface ConstSurface() const;

    // Whether the picture has an alpha channel, which the operations keep and the display shows the checkerboard
    // through.
    bool HasAlpha() const { return image_.format() == AlphaFormat; }

    static QImage::Format constexpr Format = PictureFormat;
    static QImage::Format constexpr AlphaFormat = QImage::Format_RGBA8888;

private:
    QImage image_;
};

std::int32_t PixelsToHimetric(std::int32_t pixels);

} // namespace platform
