#pragma once

#include <QImage>
#include <QSize>
#include <thread>

namespace platform {

// A picture in the working format whose pixels are not yet set: the decoder writes every one of them. A thread of its
// own makes the pages of a large one ready from the top down while the decoder, which is slower, writes behind it
// (PreparePagesAhead). It is done by the time the picture is no longer new.
struct NewPicture {
    QImage picture; // null if the size is empty, beyond the reading limit or cannot be had
    std::jthread preparing;
};
NewPicture AllocateNewPicture(QSize size);

// Whether a picture in the working format of that size is within the reading limit.
bool FitsPictureLimit(QSize size);

} // namespace platform
