#include "io/files/BmpFiltering.h"

#include "platform/memory/PictureLimit.h"
#include "platform/memory/PictureThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace io {

namespace {

// The stored rows of a BMP file turned into those of the file WriteBmp writes, each through the filter, a block of
// rows at a time on each of a few threads, each block read, converted in the processor's cache and written where it
// goes in the new file.
int FilterBmpRows(int in, const BmpLayout& layout, const RowFilter& filter, int out)
{
    const std::int64_t outRowBytes = (static_cast<std::int64_t>(layout.width) * 3 + 3) / 4 * 4;
    // Blocks of half a megabyte, which stay in the processor's cache from the read through to the write; two threads,
    // as the writes into one file take their turns at its lock, and more threads only wait there, slowing the others.
    // A small picture's block holds it whole, and no more.
    const std::int64_t blockRows = std::clamp<std::int64_t>((1 << 19) / layout.rowBytes, 1, layout.height);
    const int threads = platform::ThreadsFor(static_cast<std::int64_t>(layout.width) * layout.height, 1 << 20, 2);
    // Each thread's rows are asked for here, where a lack of memory can be caught.
    struct Rows {
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> written;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<Rows> rowsOf;
    try {
        for (int thread = 0; thread < threads; ++thread)
            rowsOf.push_back({ std::vector<std::uint8_t>(static_cast<std::size_t>(blockRows * layout.rowBytes)),
                std::vector<std::uint8_t>(static_cast<std::size_t>(blockRows * outRowBytes), 0),
                std::vector<std::uint32_t>(static_cast<std::size_t>(layout.width)) });
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    std::atomic<int> failure = 0;
    platform::ForEachBlock(layout.height, blockRows, threads, [&](int thread, std::int64_t first, std::int64_t last) {
        if (failure != 0)
            return;
        Rows& own = rowsOf[static_cast<std::size_t>(thread)];
        // Rows of the new file, bottom up; a top-down file holds the same rows the other way round.
        const std::int64_t rows = last - first;
        const std::int64_t from = layout.topDown ? layout.height - first - rows : first;
        const std::optional<std::int64_t> got = ReadAt(in, reinterpret_cast<char*>(own.stored.data()),
            rows * layout.rowBytes, layout.dataOffset + from * layout.rowBytes);
        if (!got || *got != rows * layout.rowBytes) {
            failure = got ? EIO : errno;
            return;
        }
        try {
            for (std::int64_t r = 0; r < rows; ++r) {
                const std::uint8_t* row = own.stored.data() + (layout.topDown ? rows - 1 - r : r) * layout.rowBytes;
                BmpRowToPixels(row, layout.bytesPerPixel, layout.width, own.pixels.data());
                filter(own.pixels.data(), layout.width);
                PixelsToBmpRow(reinterpret_cast<const std::uint8_t*>(own.pixels.data()), layout.width,
                    own.written.data() + r * outRowBytes);
            }
        } catch (const std::bad_alloc&) {
            failure = ENOMEM;
            return;
        }
        if (const int error
            = WriteAllAt(out, own.written.data(), rows * outRowBytes, BmpHeaderBytes + first * outRowBytes))
            failure = error;
    });
    return failure;
}

} // namespace

std::optional<ReplaceFailure> FilterBmpFile(const std::string& input, const std::string& output,
    const RowFilter& filter, Durability durability, std::int64_t readingLimit, int dotsPerMeterX, int dotsPerMeterY)
{
    if (!filter)
        return std::nullopt;
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0)
        return std::nullopt;
    std::optional<ReplaceFailure> result;
    struct stat info { };
    std::vector<char> start(64 * 1024);
    const std::optional<std::int64_t> got
        = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= platform::LongestPictureFile(readingLimit)
        ? ReadAt(in, start.data(), static_cast<std::int64_t>(start.size()), 0)
        : std::nullopt;
    const std::optional<BmpLayout> layout = got ? ReadBmpLayout(start.data(), *got) : std::nullopt;
    // Only a whole file within the limit: the rest is read as it always is, which says what is wrong with it.
    if (layout && info.st_size >= layout->dataOffset + layout->rowBytes * layout->height
        && platform::FitsPictureLimit(layout->width, layout->height, readingLimit)) {
        std::uint8_t header[BmpHeaderBytes];
        if (MakeBmpHeader(layout->width, layout->height, dotsPerMeterX, dotsPerMeterY, header)) {
            const Contents contents { BmpFileLength(layout->width, layout->height), {}, [&](int out) {
                                         if (const int error = WriteAllAt(out, header, BmpHeaderBytes, 0))
                                             return error;
                                         return FilterBmpRows(in, *layout, filter, out);
                                     } };
            result = ReplaceFile(contents, output, durability);
        }
    }
    ::close(in);
    return result;
}

} // namespace io
