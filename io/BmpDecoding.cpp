#include "io/LibraryDecoding.h"
#include "io/PictureBuffer.h"
#include "io/PictureThreads.h"
#include "io/Processor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace io {

namespace {

std::uint32_t Le32(const std::uint8_t* d)
{
    return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* d)
{
    return static_cast<std::uint16_t>(d[0] | (d[1] << 8));
}

constexpr int FileHeaderBytes = 14;
constexpr std::uint32_t Uncompressed = 0;
constexpr qint64 MinimumPixelsPerThread = 1 << 20;
constexpr qint64 MostThreads = 4;

#if defined(__x86_64__)
// Blue, green, red to red, green, blue, opaque, four pixels at a time by one byte shuffle, three times as fast as a
// pixel at a time. It reads 16 bytes for the 12 of four pixels, so it stops while two more pixels follow; it returns
// where it stopped.
__attribute__((target("ssse3"))) int ConvertShuffled(const std::uint8_t* in, int pixels, std::uint32_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 6 <= pixels; x += 4) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(bgr, order), opaque));
    }
    return x;
}
#endif

// Blue, green, red (and a byte that is not alpha in an uncompressed file) to red, green, blue, opaque.
void ConvertRow(const std::uint8_t* in, int bytesPerPixel, int pixels, std::uint32_t* out)
{
    if (bytesPerPixel == 4) {
        for (int x = 0; x < pixels; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + 4 * x, 4);
            out[x] = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
        }
        return;
    }
    int x = 0;
#if defined(__x86_64__)
    if (HasByteShuffle())
        x = ConvertShuffled(in, pixels, out);
#endif
    for (; x < pixels; ++x) {
        const std::uint8_t* p = in + 3 * x;
        out[x]
            = p[2] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[0]) << 16) | 0xFF000000u;
    }
}

// What an uncompressed 24- or 32-bit BMP with a Windows header is: where its pixel data starts and how it is laid out.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 0;
    qint64 rowBytes = 0;
    qint64 dataOffset = 0;
};

// The layout of a BMP of the kind read here, from its first bytes, which must hold its headers and reach into its
// pixel data; nothing for everything else.
std::optional<Layout> OwnLayout(QByteArrayView start)
{
    // The file header and the part of every Windows info header that says what the pixels are.
    constexpr qsizetype HeaderBytes = FileHeaderBytes + 40;
    if (start.size() < HeaderBytes)
        return std::nullopt;
    const auto* header = reinterpret_cast<const std::uint8_t*>(start.data());
    const std::uint32_t dataOffset = Le32(header + 10);
    const std::uint32_t infoBytes = Le32(header + 14);
    const std::int32_t width = static_cast<std::int32_t>(Le32(header + 18));
    const std::int32_t storedHeight = static_cast<std::int32_t>(Le32(header + 22));
    const std::uint16_t planes = Le16(header + 26);
    const std::uint16_t bits = Le16(header + 28);
    const std::uint32_t compression = Le32(header + 30);
    const bool windowsHeader
        = infoBytes == 40 || infoBytes == 52 || infoBytes == 56 || infoBytes == 108 || infoBytes == 124;
    // Everything out of the ordinary (palettes, bit fields, run-length data, odd headers and offsets) goes to the
    // general reader, which knows all of it.
    if (header[0] != 'B' || header[1] != 'M' || !windowsHeader || planes != 1 || (bits != 24 && bits != 32)
        || compression != Uncompressed || width <= 0 || storedHeight == 0 || storedHeight == INT32_MIN
        || dataOffset < FileHeaderBytes + infoBytes || dataOffset >= start.size())
        return std::nullopt;
    Layout layout;
    layout.width = width;
    layout.topDown = storedHeight < 0;
    layout.height = layout.topDown ? -storedHeight : storedHeight;
    layout.bytesPerPixel = bits / 8;
    layout.rowBytes = (static_cast<qint64>(width) * layout.bytesPerPixel + 3) / 4 * 4;
    layout.dataOffset = dataOffset;
    return layout;
}

// Turns stored rows into the picture's rows, which lie in the other order unless the file is top-down.
class RowWriter {
public:
    RowWriter(const Layout& layout, QImage& picture)
        : layout_(layout)
        , pixels_(picture.bits())
        , pixelRowBytes_(picture.bytesPerLine())
    {
    }

    // The stored rows from `from` on, `rows` of them, whose bytes start at `data`.
    void Convert(const std::uint8_t* data, qint64 from, qint64 rows) const
    {
        for (qint64 r = 0; r < rows; ++r)
            ConvertRow(data + r * layout_.rowBytes, layout_.bytesPerPixel, layout_.width, Out(from + r));
    }

    // The file ends in the stored row, after `bytes` of it: the pixels it holds are kept, the others are white.
    void ConvertLast(const std::uint8_t* data, qint64 row, qint64 bytes) const
    {
        const int pixels = static_cast<int>(std::min<qint64>(bytes / layout_.bytesPerPixel, layout_.width));
        std::uint32_t* out = Out(row);
        ConvertRow(data, layout_.bytesPerPixel, pixels, out);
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

    const Layout& layout_;
    uchar* pixels_;
    qsizetype pixelRowBytes_;
};

// The conversion is a plain copy of a few nanoseconds a pixel, so a large picture is shared out among threads.
qint64 PartsFor(const Layout& layout, qint64 rows)
{
    return std::clamp<qint64>(
        rows * layout.width / MinimumPixelsPerThread, 1, std::min<qint64>(MostThreads, ThreadsPerPicture()));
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
    const std::optional<Layout> layout = OwnLayout(bytes);
    if (!layout)
        return Decoded::NotMine();
    NewPicture made = AllocatePicture(QSize(layout->width, layout->height));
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
    const std::optional<Layout> layout = OwnLayout(start);
    if (!layout)
        return std::nullopt;
    return layout->dataOffset + layout->rowBytes * layout->height;
}

Decoded DecodeBmpFile(QByteArrayView start, const FileReader& read)
{
    const std::optional<Layout> layout = OwnLayout(start);
    if (!layout)
        return Decoded::NotMine();
    NewPicture made = AllocatePicture(QSize(layout->width, layout->height));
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
