/*
 * Checks a picture's size against Qt's reading limit and, if it fits, allocates it unset, with a
 * thread readying its pages where threads can be spared.
 */
#include "platform/memory/PictureBuffer.h"

#include "platform/memory/PictureLimit.h"
#include "platform/memory/PictureMemory.h"
#include "platform/memory/PictureThreads.h"

#include <QImageReader>
#include <cstddef>

namespace platform {

bool FitsPictureLimit(QSize size)
{
    // Widened first: a limit of 2048 MB is 2^31 bytes, too many for an int.
    return FitsPictureLimit(
        size.width(), size.height(), static_cast<std::int64_t>(QImageReader::allocationLimit()) * 1024 * 1024);
}

NewPicture AllocateNewPicture(QSize size)
{
    if (!FitsPictureLimit(size))
        return {};
    NewPicture made { AllocatePicture(size), {} };
    // With no thread to spare, the decoder touches the pages itself.
    if (!made.picture.isNull() && ThreadsPerPicture() > 1)
        made.preparing = PreparePagesAhead(made.picture.bits(), static_cast<std::size_t>(made.picture.sizeInBytes()));
    return made;
}

} // namespace platform
