#include "io/codecs/BmpRows.h"
#include "io/codecs/LibraryDecoding.h"
#include "platform/memory/PictureBuffer.h"
#include "platform/memory/PictureThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace io {

namespace {

constexpr qint64 MinimumPixelsPerThread = 1 << 20;
constexpr int MostThreads = 4;
constexpr qint64 BlockBytes = 1024 * 1024;

// Turns stored rows into the picture's rows, which lie in the other order unless the file is top-down.
class RowWriter {
public:
    RowWriter(const BmpLayout& layout, QImage& picture)
        : layout_(layout)
        , pixels_(picture.bits())
        , pixelRowBytes_(picture.bytesPerLine())
    {
    }

    // The stored rows from `from` on, `rows` of them, whose bytes start at `data`.
    void Convert(const std::uint8_t* data, qint64 from, qint64 rows) const
    {
        for (qint64 r = 0; r < rows; ++r)
            BmpRowToPixels(data + r * layout_.rowBytes, layout_.bytesPerPixel, layout_.width, Out(from + r));
    }

    // The file ends in the stored row, after `bytes` of it: the pixels it holds are kept, the others are white.
    void ConvertLast(const std::uint8_t* data, qint64 row, qint64 bytes) const
    {
        const int pixels = static_cast<int>(std::min<qint64>(bytes / layout_.bytesPerPixel, layout_.width));
        std::uint32_t* out = Out(row);
        BmpRowToPixels(data, layout_.bytesPerPixel, pixels, out);
        std::fill(out + pixels, out + layout_.width, 0xFFFFFFFFu);
    }

    void Whiten(qint64 from) const
    {
        for (qint64 r = from; r < layout_.height; ++r)
            std::fill_n(Out(r), layout_.width, 0xFFFFFFFFu);
    }

private:
    std::uint32_t* Out(qint64 stored) const
    {
        const qint64 y = layout_.topDown ? stored : layout_.height - 1 - stored;
        return reinterpret_cast<std::uint32_t*>(pixels_ + y * pixelRowBytes_);
    }

    const BmpLayout& layout_;
    uchar* pixels_;
    qsizetype pixelRowBytes_;
};

// The conversion is a plain copy of a few nanoseconds a pixel, so a large picture is shared out among threads.
int ThreadsFor(const BmpLayout& layout, qint64 rows)
{
    return platform::ThreadsFor(rows * layout.width, MinimumPixelsPerThread, MostThreads);
}

// Stored rows are converted a block of about a megabyte at a time, which stays in the processor's cache.
qint64 BlockRows(const BmpLayout& layout)
{
    return std::max<qint64>(1, BlockBytes / layout.rowBytes);
}

// The layout of the file whose first bytes are `start`, and a new picture of its size in `made`; nothing where it is
// not a file of the kind read here, or there is no picture for it, with what to say in `refused`.
std::optional<BmpLayout> StartPicture(QByteArrayView start, platform::NewPicture& made, Decoded& refused)
{
    const std::optional<BmpLayout> layout = ReadBmpLayout(start.data(), start.size());
    if (!layout) {
        refused = Decoded::NotMine();
        return std::nullopt;
    }
    made = platform::AllocateNewPicture(QSize(layout->width, layout->height));
    if (made.picture.isNull()) {
        refused = Decoded::Refused();
        return std::nullopt;
    }
    return layout;
}

} // namespace

Decoded DecodeBmp(QByteArrayView bytes)
{
    platform::NewPicture made;
    Decoded refused;
    const std::optional<BmpLayout> layout = StartPicture(bytes, made, refused);
    if (!layout)
        return refused;
    QImage& picture = made.picture;

    const RowWriter writer(*layout, picture);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + layout->dataOffset;
    const qint64 dataBytes = bytes.size() - layout->dataOffset;
    const qint64 wholeRows = std::min<qint64>(layout->height, dataBytes / layout->rowBytes);
    platform::ForEachBlock(wholeRows, BlockRows(*layout), ThreadsFor(*layout, wholeRows),
        [&](int, qint64 from, qint64 to) { writer.Convert(data + from * layout->rowBytes, from, to - from); });
    if (wholeRows < layout->height) {
        writer.ConvertLast(data + wholeRows * layout->rowBytes, wholeRows, dataBytes - wholeRows * layout->rowBytes);
        writer.Whiten(wholeRows + 1);
        return Decoded::Partly(std::move(picture), DamagedFileNote());
    }
    return Decoded::Of(std::move(picture));
}

std::optional<qint64> BmpPixelDataEnd(QByteArrayView start)
{
    const std::optional<BmpLayout> layout = ReadBmpLayout(start.data(), start.size());
    if (!layout)
        return std::nullopt;
    return layout->dataOffset + layout->rowBytes * layout->height;
}

Decoded DecodeBmpFile(QByteArrayView start, const FileReader& read)
{
    platform::NewPicture made;
    Decoded refused;
    const std::optional<BmpLayout> layout = StartPicture(start, made, refused);
    if (!layout)
        return refused;
    QImage& picture = made.picture;

    const RowWriter writer(*layout, picture);
    const qint64 blockRows = BlockRows(*layout);
    const int threads = ThreadsFor(*layout, layout->height);
    // Each thread's block is asked for here, where a lack of memory can be caught. The file's bytes pass through them
    // while still in the processor's cache, and are never all held at once.
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    for (int thread = 0; thread < threads; ++thread)
        buffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(std::min<qint64>(blockRows, layout->height) * layout->rowBytes)));
    std::atomic<bool> failed = false;
    std::atomic<qint64> firstIncomplete = layout->height; // the first stored row the file does not hold whole
    platform::ForEachBlock(layout->height, blockRows, threads, [&](int thread, qint64 row, qint64 end) {
        if (failed || row > firstIncomplete)
            return;
        std::uint8_t* const buffer = buffers[static_cast<std::size_t>(thread)].get();
        const qint64 rows = end - row;
        const std::optional<qint64> got = read(
            reinterpret_cast<char*>(buffer), rows * layout->rowBytes, layout->dataOffset + row * layout->rowBytes);
        if (!got) {
            failed = true;
            return;
        }
        const qint64 whole = *got / layout->rowBytes;
        writer.Convert(buffer, row, whole);
        if (whole < rows) {
            // The file ends here: the rows after this one are made white once every block is done.
            writer.ConvertLast(buffer + whole * layout->rowBytes, row + whole, *got - whole * layout->rowBytes);
            for (qint64 seen = firstIncomplete; row + whole < seen;)
                firstIncomplete.compare_exchange_weak(seen, row + whole);
        }
    });
    if (failed)
        return Decoded::Refused();
    writer.Whiten(firstIncomplete + 1);
    return Decoded::Partly(std::move(picture), firstIncomplete < layout->height ? DamagedFileNote() : QString());
}

Decoded DecodeWithLibraries(QByteArrayView bytes, const QByteArray& type)
{
    if (type == "bmp")
        return DecodeBmp(bytes);
    if (type == "jpeg")
        return DecodeJpeg(bytes);
    if (type == "png")
        return DecodePng(bytes);
    if (type == "gif")
        return DecodeGif(bytes);
    if (type == "webp")
        return DecodeWebP(bytes);
    if (type == "tiff")
        return DecodeTiff(bytes);
    return Decoded::NotMine();
}

} // namespace io
