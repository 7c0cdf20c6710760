#pragma once

#include <QImage>
#include <cstdint>

namespace io {

// Whether any pixel of the picture is less than wholly opaque. A picture without an alpha channel has none.
bool HasTransparency(const QImage& picture);

// The picture in one of the two layouts the program works in: RGBA8888 with straight alpha where it has an alpha
// channel, RGBX8888 otherwise. Shares the pixels where it is already in one of them; null if it cannot be made.
QImage InWorkingLayout(const QImage& picture);

// Red, green, blue and straight alpha composed over white, as a painter draws them: the colour premultiplied and
// rounded, plus the white that shows through. Each pixel's fourth byte becomes 0xFF.
void ComposeRowOverWhite(const std::uint8_t* in, int width, std::uint8_t* out);

// The picture as it looks over white, opaque, in RGBX8888; the picture itself where it is opaque already.
QImage OverWhite(const QImage& picture);

} // namespace io
