#pragma once

#include <QIcon>
#include <QImage>

namespace app {

// The eyedropper over a green ground, drawn pixel for pixel at 16 x 16; the 32 x 32 form doubles every pixel.
QImage EyedropperImage(int size);
QIcon EyedropperIcon();

} // namespace app
