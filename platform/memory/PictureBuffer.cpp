#include "platform/memory/PictureBuffer.h"

#include "platform/memory/PictureMemory.h"
#include "platform/memory/PictureThreads.h"

#include <QImageReader>
#include <cstddef>

namespace platform {

bool FitsPictureLimit(QSize size)
{
    // The sides first: a BMP header may claim nearly 2^31 for each, whose product of bytes has no 64-bit value.
    if (size.isEmpty() || size.width() >= (1 << 24) || size.height() >= (1 << 24))
        return false;
    const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
    const qint64 bytes = static_cast<qint64>(size.width()) * size.height() * 4;
    return limit == 0 || bytes <= limit;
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
