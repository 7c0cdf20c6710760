/*
 * Tells whether a picture has see-through pixels, and flattens it over white. InWorkingLayout
 * comes first in both tasks, so that the loops meet only four-byte pixels with alpha last.
 * OverWhite asks HasTransparency first and composes rows only where that finds something.
 */
#include "io/codecs/Transparency.h"

#include <cstring>

namespace io {

bool HasTransparency(const QImage& picture)
{
    if (picture.isNull() || !picture.hasAlphaChannel())
        return false;
    const QImage rgba = InWorkingLayout(picture);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(rgba.constScanLine(y));
        // The whole row is tested at once, which vectorises; most rows of most pictures are opaque.
        std::uint32_t all = 0xFF000000u;
        // ANDing keeps the top byte at 0xFF only if each alpha is 0xFF; a single 0xFE leaves
        // 0xFE000000.
        for (int x = 0; x < rgba.width(); ++x)
            all &= row[x];
        if (all != 0xFF000000u)
            return true;
    }
    return false;
}

QImage InWorkingLayout(const QImage& picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_RGBX8888 || picture.format() == QImage::Format_RGBA8888)
        return picture;
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
}

void ComposeRowOverWhite(const std::uint8_t* in, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned alpha = in[3];
        if (alpha == 255) {
            // The row may be composed in place, and memcpy must not be given overlapping memory.
            if (out != in)
                std::memcpy(out, in, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const unsigned v = in[c] * alpha;
            // Divides by 255 with shifts, rounded: 100 at alpha 128 gives v = 12800, then 12978 >>
            // 8 = 50, plus 127 of white, 177.
            out[c] = static_cast<std::uint8_t>(((v + (v >> 8) + 0x80) >> 8) + 255 - alpha);
        }
        out[3] = 255;
    }
}

QImage OverWhite(const QImage& picture)
{
    if (!HasTransparency(picture))
        return picture.isNull() || picture.format() == QImage::Format_RGBX8888
            ? picture
            : picture.convertToFormat(QImage::Format_RGBX8888);
    const QImage rgba = InWorkingLayout(picture);
    QImage result(rgba.size(), QImage::Format_RGBX8888);
    if (result.isNull())
        return result;
    for (int y = 0; y < rgba.height(); ++y)
        ComposeRowOverWhite(rgba.constScanLine(y), rgba.width(), result.scanLine(y));
    return result;
}

} // namespace io
