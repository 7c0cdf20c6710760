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
#include <system_error>
#include <thread>
#include <vector>

namespace io {

namespace {

constexpr qint64 MinimumPixelsPerThread = 1 << 20;
constexpr qint64 MostThreads = 4;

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
qint64 PartsFor(const BmpLayout& layout, qint64 rows)
{
    return std::clamp<qint64>(
        rows * layout.width / MinimumPixelsPerThread, 1, std::min<qint64>(MostThreads, platform::ThreadsPerPicture()));
}

// Each part of the stored rows, [from, to), is given to `work` on a thread of its own.
template<class Work> void InParts(qint64 parts, qint64 rows, const Work& work)
{
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<std::size_t>(parts));
    qint64 part = 1;
    try {
        for (; part < parts; ++part)
            helpers.emplace_back(work, part, rows * part / parts, rows * (part + 1) / parts);
    } catch (const std::system_error&) {
        // Fewer threads to be had: the rest is done here.
        work(part, rows * part / parts, rows);
    }
    work(0, 0, rows / parts);
}

constexpr qint64 BlockBytes = 1024 * 1024;

} // namespace

Decoded DecodeBmp(QByteArrayView bytes)
{
    const std::optional<BmpLayout> layout = ReadBmpLayout(bytes);
    if (!layout)
        return Decoded::NotMine();
    platform::NewPicture made = platform::AllocateNewPicture(QSize(layout->width, layout->height));
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();

    const RowWriter writer(*layout, picture);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + layout->dataOffset;
    const qint64 dataBytes = bytes.size() - layout->dataOffset;
    const qint64 wholeRows = std::min<qint64>(layout->height, dataBytes / layout->rowBytes);
    InParts(PartsFor(*layout, wholeRows), wholeRows,
        [&](qint64, qint64 from, qint64 to) { writer.Convert(data + from * layout->rowBytes, from, to - from); });
    if (wholeRows < layout->height) {
        writer.ConvertLast(data + wholeRows * layout->rowBytes, wholeRows, dataBytes - wholeRows * layout->rowBytes);
        writer.Whiten(wholeRows + 1);
        return Decoded::Partly(std::move(picture), DamagedFileNote());
    }
    return Decoded::Of(std::move(picture));
}

std::optional<qint64> BmpPixelDataEnd(QByteArrayView start)
{
    const std::optional<BmpLayout> layout = ReadBmpLayout(start);
    if (!layout)
        return std::nullopt;
    return layout->dataOffset + layout->rowBytes * layout->height;
}

Decoded DecodeBmpFile(QByteArrayView start, const FileReader& read)
{
    const std::optional<BmpLayout> layout = ReadBmpLayout(start);
    if (!layout)
        return Decoded::NotMine();
    platform::NewPicture made = platform::AllocateNewPicture(QSize(layout->width, layout->height));
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();

    const RowWriter writer(*layout, picture);
    const qint64 blockRows = std::max<qint64>(1, BlockBytes / layout->rowBytes);
    const qint64 parts = PartsFor(*layout, layout->height);
    // Each part's block is asked for here, where a lack of memory can be caught. The file's bytes pass through them
    // while still in the processor's cache, and are never all held at once.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    for (qint64 part = 0; part < parts; ++part)
        blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(std::min<qint64>(blockRows, layout->height) * layout->rowBytes)));
    std::atomic<bool> failed = false;
    std::atomic<qint64> firstIncomplete = layout->height; // the first stored row the file does not hold whole
    InParts(parts, layout->height, [&](qint64 part, qint64 from, qint64 to) {
        std::uint8_t* const block = blocks[static_cast<std::size_t>(part)].get();
        for (qint64 row = from; row < to && !failed; row += blockRows) {
            const qint64 rows = std::min(blockRows, to - row);
            const std::optional<qint64> got = read(
                reinterpret_cast<char*>(block), rows * layout->rowBytes, layout->dataOffset + row * layout->rowBytes);
            if (!got) {
                failed = true;
                return;
            }
            const qint64 whole = *got / layout->rowBytes;
            writer.Convert(block, row, whole);
            if (whole < rows) {
                // The file ends here: the rows after this one are made white once every part is done.
                writer.ConvertLast(block + whole * layout->rowBytes, row + whole, *got - whole * layout->rowBytes);
                for (qint64 seen = firstIncomplete; row + whole < seen;)
                    firstIncomplete.compare_exchange_weak(seen, row + whole);
                return;
            }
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
