#include "io/PictureBuffer.h"

#include "io/PictureThreads.h"

#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <vector>

namespace io {

namespace {

constexpr std::size_t HugePage = 2 * 1024 * 1024;

// The kernel clears each page at its first touch, which for a picture of many megabytes takes as long as a fast
// decoder's whole work. Done here on a few threads at once, before the decoder starts, it costs a fraction of that.
// `pixels` is aligned to a huge page and `bytes` a multiple of it.
void Populate(char* pixels, std::size_t bytes)
{
    const std::size_t pages = bytes / HugePage;
    const std::size_t threads = std::min<std::size_t>({ 4, static_cast<std::size_t>(ThreadsPerPicture()), pages });
    auto populate = [&](std::size_t part) {
        const std::size_t from = pages * part / threads * HugePage;
        const std::size_t to = pages * (part + 1) / threads * HugePage;
        // Where the kernel cannot do it, the pages are simply touched by the decoder.
        ::madvise(pixels + from, to - from, MADV_POPULATE_WRITE);
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads);
    std::size_t part = 1;
    try {
        for (; part < threads; ++part)
            helpers.emplace_back(populate, part);
    } catch (const std::system_error&) {
        // Fewer threads to be had: the rest is done here.
        for (; part < threads; ++part)
            populate(part);
    }
    populate(0);
}

void FreePixels(void* pixels)
{
    std::free(pixels);
}

} // namespace

void PrepareLargeBuffer(void* memory, std::size_t bytes)
{
    // Only the huge pages that lie wholly inside the buffer; the few small ones at its ends are touched as usual.
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t from = (start + HugePage - 1) / HugePage * HugePage;
    const std::uintptr_t to = (start + bytes) / HugePage * HugePage;
    if (to <= from)
        return;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a hint: without it the pages stay small
    Populate(reinterpret_cast<char*>(from), to - from);
}

bool FitsPictureLimit(QSize size)
{
    // The sides first: a BMP header may claim nearly 2^31 for each, whose product of bytes has no 64-bit value.
    if (size.isEmpty() || size.width() >= (1 << 24) || size.height() >= (1 << 24))
        return false;
    const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
    const qint64 bytes = static_cast<qint64>(size.width()) * size.height() * 4;
    return limit == 0 || bytes <= limit;
}

NewPicture AllocatePicture(QSize size)
{
    if (!FitsPictureLimit(size))
        return {};
    const std::size_t rowBytes = static_cast<std::size_t>(size.width()) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(size.height());
    // Small pictures gain nothing from huge pages and would round up to one.
    const bool large = bytes >= HugePage;
    const std::size_t rounded = large ? (bytes + HugePage - 1) / HugePage * HugePage : bytes;
    // Aligned here rather than by aligned_alloc, which asks the allocator for more than it hands out and so never fits
    // in the memory the last picture of the same size was given back in: the next picture would take fresh memory.
    void* const block = std::malloc(large ? rounded + HugePage : bytes);
    if (!block)
        return {};
    void* const pixels = large
        ? reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) / HugePage * HugePage)
        : block;
    NewPicture made { QImage(static_cast<uchar*>(pixels), size.width(), size.height(), static_cast<qsizetype>(rowBytes),
                          QImage::Format_RGBX8888, FreePixels, block),
        {} };
    if (made.picture.isNull()) {
        std::free(block);
        return {};
    }
    if (large)
        ::madvise(pixels, rounded, MADV_HUGEPAGE); // a hint: without it the pages stay small
    if (large && ThreadsPerPicture() > 1) {
        // Making a page ready keeps what is in it, so the decoder may already be writing there. Where the kernel
        // cannot do it, or with no thread to spare, the decoder simply touches the pages itself.
        try {
            made.preparing = std::jthread([start = static_cast<char*>(pixels), rounded] {
                for (std::size_t at = 0; at < rounded; at += HugePage) {
                    if (::madvise(start + at, HugePage, MADV_POPULATE_WRITE) != 0)
                        break;
                }
            });
        } catch (const std::system_error&) {
            // Without a thread to be had, the decoder touches the pages itself.
        }
    }
    return made;
}

} // namespace io
