#include "io/codecs/BmpEncoding.h"

#include "io/codecs/BmpRows.h"
#include "io/codecs/Transparency.h"
#include "platform/memory/PictureThreads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace io {

namespace {

constexpr int HeaderBytes = BmpHeaderBytes;
constexpr qint64 BlockBytes = 1024 * 1024;

qint64 RowBytes(int width)
{
    return (static_cast<qint64>(width) * 3 + 3) / 4 * 4;
}

} // namespace

qint64 BmpFileLength(QSize size)
{
    return BmpFileLength(size.width(), size.height());
}

bool MakeBmpHeader(QSize size, int dotsPerMeterX, int dotsPerMeterY, std::uint8_t* header)
{
    return MakeBmpHeader(size.width(), size.height(), dotsPerMeterX, dotsPerMeterY, header);
}

bool WriteBmp(const QImage& picture, const ByteSink& sink, const RowFilter& filter)
{
    if (picture.isNull())
        return false;
    const QImage rgbx = InWorkingLayout(picture);
    if (rgbx.isNull())
        return false;
    // BMP readers commonly ignore a BMP's alpha, so the picture is written as it looks over white.
    const bool alpha = HasTransparency(rgbx);
    const int width = rgbx.width();
    const int height = rgbx.height();
    const qint64 rowBytes = RowBytes(width);
    std::uint8_t header[HeaderBytes];
    if (!MakeBmpHeader(rgbx.size(), rgbx.dotsPerMeterX(), rgbx.dotsPerMeterY(), header))
        return false;
    if (!sink(reinterpret_cast<const char*>(header), HeaderBytes))
        return false;

    const qint64 blockRows = std::max<qint64>(1, BlockBytes / rowBytes);
    const qint64 blocks = (height + blockRows - 1) / blockRows;
    auto convertBlock = [&](qint64 block, std::vector<std::uint8_t>& into) {
        const qint64 first = block * blockRows;
        const qint64 rows = std::min<qint64>(blockRows, height - first);
        // A filtered row is made in a row of its own, which stays in the cache from the filter to the conversion.
        std::vector<std::uint32_t> filtered(filter || alpha ? static_cast<std::size_t>(width) : 0);
        for (qint64 r = 0; r < rows; ++r) {
            const int y = static_cast<int>(height - 1 - (first + r));
            const std::uint8_t* row = rgbx.constScanLine(y);
            if (filter) {
                std::memcpy(filtered.data(), row, filtered.size() * sizeof(std::uint32_t));
                filter(filtered.data(), width);
                row = reinterpret_cast<const std::uint8_t*>(filtered.data());
            }
            if (alpha) {
                auto* composed = reinterpret_cast<std::uint8_t*>(filtered.data());
                ComposeRowOverWhite(row, width, composed);
                row = composed;
            }
            PixelsToBmpRow(row, width, into.data() + r * rowBytes);
        }
        return rows * rowBytes;
    };
    // Zeroed once, so that the padding at the end of each row is always zero.
    auto makeBuffer = [&] { return std::vector<std::uint8_t>(static_cast<std::size_t>(blockRows * rowBytes), 0); };
    auto oneAfterAnother = [&](std::vector<std::uint8_t>& buffer) {
        for (qint64 block = 0; block < blocks; ++block) {
            const qint64 bytes = convertBlock(block, buffer);
            if (!sink(reinterpret_cast<const char*>(buffer.data()), bytes))
                return false;
        }
        return true;
    };
    if (blocks == 1 || platform::ThreadsPerPicture() == 1) {
        std::vector<std::uint8_t> buffer = makeBuffer();
        return oneAfterAnother(buffer);
    }

    // A thread of its own turns the next block into BMP rows while this one writes the last: writing to the disk
    // cache costs about as much as converting, so the two together take little longer than the writing alone.
    struct Slot {
        std::vector<std::uint8_t> bytes;
        qint64 length = 0;
        bool full = false;
    };
    Slot buffers[2] = { { makeBuffer() }, { makeBuffer() } };
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    auto convertAll = [&] {
        for (qint64 block = 0; block < blocks; ++block) {
            Slot& slot = buffers[block % 2];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !slot.full || stop; });
                if (stop)
                    return;
            }
            const qint64 length = convertBlock(block, slot.bytes);
            {
                const std::lock_guard lock(mutex);
                slot.length = length;
                slot.full = true;
            }
            changed.notify_all();
        }
    };
    std::jthread converter = platform::StartHelper(convertAll);
    // No thread to be had: the blocks are converted here, between the writes.
    if (!converter.joinable())
        return oneAfterAnother(buffers[0].bytes);
    bool ok = true;
    for (qint64 block = 0; ok && block < blocks; ++block) {
        Slot& slot = buffers[block % 2];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.full; });
        }
        ok = sink(reinterpret_cast<const char*>(slot.bytes.data()), slot.length);
        {
            const std::lock_guard lock(mutex);
            slot.full = false;
            stop = !ok;
        }
        changed.notify_all();
    }
    converter.join();
    return ok;
}

} // namespace io
