#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <thread>

namespace io {

// A picture in the working format whose pixels are not yet set: the decoder writes every one of them. The kernel
// clears each page of fresh memory at its first touch, which for a picture of many megabytes costs a good part of
// a fast decoder's time; so the memory is asked for in huge pages where the system has them, and a thread of its own
// makes the pages ready from the top down while the decoder, which is slower, writes behind it. It is done by the
// time the picture is no longer new.
struct NewPicture {
    QImage picture; // null if the size is empty, beyond the reading limit or cannot be had
    std::jthread preparing;
};
NewPicture AllocatePicture(QSize size);

// Makes the pages of a large buffer not yet touched ready for writing at once, in huge pages where the system has
// them, as above. Its contents stay as they are.
void PrepareLargeBuffer(void* memory, std::size_t bytes);

// Whether a picture in the working format of that size is within the reading limit.
bool FitsPictureLimit(QSize size);

} // namespace io
