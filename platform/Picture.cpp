/*
 * Converts images to one of two 32-bit formats on construction, which lets the pixel view treat
 * each pixel as one word.
 */
#include "platform/Picture.h"

#include <cmath>

namespace platform {

std::int32_t PixelsToHimetric(std::int32_t pixels)
{
    // Doubles keep the product from overflowing 32 bits; 100 pixels give 2645.83, returned as
    // 2646.
    return static_cast<std::int32_t>(std::llround(static_cast<double>(pixels) * 2540.0 / 96.0));
}

namespace {
QImage InWorkingFormat(QImage image)
{
    // A null image passes through, and one already in either format keeps sharing its pixels.
    if (image.isNull() || image.format() == Picture::Format || image.format() == Picture::AlphaFormat)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? Picture::AlphaFormat : Picture::Format);
}
} // namespace

Picture::Picture(QImage image)
    : image_(InWorkingFormat(std::move(image)))
{
}

std::int32_t Picture::Width() const
{
    return PixelsToHimetric(image_.width());
}
std::int32_t Picture::Height() const
{
    return PixelsToHimetric(image_.height());
}

Surface Picture::ConstSurface() const
{
    if (image_.isNull())
        return {};
    // The pixels are only read through this view.
    auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(image_.constBits()));
    // The stride is in pixels, not bytes, hence the division by 4.
    return { bits, image_.width(), image_.height(), image_.bytesPerLine() / 4 };
}

} // namespace platform
