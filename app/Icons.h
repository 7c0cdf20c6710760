#pragma once

#include <QImage>

namespace app {

// The eyedropper over a green ground, drawn pixel for pixel at 16 x 16; larger forms (32 x 32 for the window, the
// installed icons up to 256 x 256) repeat every pixel size / 16 times each way, so they stay sharp.
QImage EyedropperImage(int size);

} // namespace app
