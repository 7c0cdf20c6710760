#pragma once

#include "platform/Picture.h"

#include <QImage>

namespace drawingtest {

// A picture whose every pixel tells where it is: red x, green y, blue 7.
inline platform::Picture Numbered(int width, int height)
{
    QImage image(width, height, platform::Picture::Format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, 7));
    return platform::Picture(image);
}

} // namespace drawingtest
