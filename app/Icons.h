#pragma once

#include <QImage>

namespace app {

// The eyedropper over a green ground, drawn pixel for pixel at 16 x 16 for the window and the smallest installed icon;
// larger forms repeat every pixel size / 16 times each way. The installed icons above 16 x 16 are rendered from
// data/huetrim.svg, the same picture drawn to scale.
QImage EyedropperImage(int size);

} // namespace app
