#include "io/codecs/PngEncoding.h"

#include "io/codecs/Transparency.h"
#include "platform/memory/PictureThreads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>

namespace io {

namespace {

constexpr int RowsPerBlock = 32;
constexpr int MinimumStripeRows = 64;
// The filtered rows of a picture of one stripe up to this length are compressed in one go by libdeflate, whose state
// costs little to set up, where zlib's would cost more than a small picture's compression: 256 KB made ready each
// time.
constexpr std::size_t WholeInOneGo = 4 << 20;
// The most threads that compress one picture, and twice as many stripes, so that a thread held up by the machine
// delays the end less. The stripes, and so the file's bytes, are the same however many threads make them, on any
// machine.
constexpr int MostThreads = 8;
constexpr int MostStripes = 2 * MostThreads;

void PutBe32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// One stripe of rows, compressed on its own but ending on a byte boundary without closing the stream (all but the
// last), so that the stripes in order are the one stream.
struct Stripe {
    int firstRow = 0;
    int rows = 0;
    bool last = false;
    std::unique_ptr<std::uint8_t[]> data; // uninitialised beyond `length`
    std::size_t length = 0;
    std::uint32_t adler = 1; // of the filtered rows
    std::size_t rawLength = 0;
    bool ok = false;
};

// Each row as filter type 2 (up): every byte less the one above it, which costs little and compresses photos about
// as well as the adaptive choice. Channels is 3 (red, green, blue) or 4 (with alpha).
template<int Channels> void FilterRow(const std::uint8_t* row, const std::uint8_t* above, int width, std::uint8_t* out)
{
    *out++ = 2;
    if (!above) {
        for (int x = 0; x < width; ++x, row += 4, out += Channels)
            for (int c = 0; c < Channels; ++c)
                out[c] = row[c];
        return;
    }
    for (int x = 0; x < width; ++x, row += 4, above += 4, out += Channels)
        for (int c = 0; c < Channels; ++c)
            out[c] = static_cast<std::uint8_t>(row[c] - above[c]);
}

void CompressStripe(const QImage& picture, int channels, Stripe& stripe, const std::atomic<bool>* cancelled)
{
    const int width = picture.width();
    const std::size_t filteredRowBytes = 1 + static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const auto filterRow = channels == 4 ? FilterRow<4> : FilterRow<3>;
    std::vector<std::uint8_t> block(filteredRowBytes * RowsPerBlock);
    z_stream z {};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    stripe.rawLength = filteredRowBytes * static_cast<std::size_t>(stripe.rows);
    const std::size_t capacity = deflateBound(&z, static_cast<uLong>(stripe.rawLength)) + 64;
    stripe.data.reset(new (std::nothrow) std::uint8_t[capacity]);
    bool ok = stripe.data != nullptr;
    z.next_out = stripe.data.get();
    z.avail_out = static_cast<uInt>(capacity);
    for (int done = 0; ok && done < stripe.rows; done += RowsPerBlock) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        const int rows = std::min(RowsPerBlock, stripe.rows - done);
        for (int r = 0; r < rows; ++r) {
            const int y = stripe.firstRow + done + r;
            filterRow(picture.constScanLine(y), y > 0 ? picture.constScanLine(y - 1) : nullptr, width,
                block.data() + static_cast<std::size_t>(r) * filteredRowBytes);
        }
        const std::size_t bytes = filteredRowBytes * static_cast<std::size_t>(rows);
        stripe.adler = libdeflate_adler32(stripe.adler, block.data(), bytes);
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(bytes);
        const bool end = done + rows == stripe.rows;
        const int flush = end ? (stripe.last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
        const int result = deflate(&z, flush);
        ok = z.avail_in == 0 && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);
        if (end && stripe.last)
            ok = ok && result == Z_STREAM_END;
    }
    stripe.length = capacity - z.avail_out;
    deflateEnd(&z);
    stripe.ok = ok;
}

struct CompressorFreer {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The rows of a small picture filtered and compressed in one go into the stripe, its only one; one compressor for
// every picture of its thread.
void CompressWhole(const QImage& picture, int channels, Stripe& stripe)
{
    // Of the initial-exec model, which the programs' own code may use: the general one would make them need the dynamic
    // loader as a library of their own.
    // Asked for again after a failure, so that one moment short of memory does not fail the thread's later pictures.
    [[gnu::tls_model("initial-exec")]] thread_local std::unique_ptr<libdeflate_compressor, CompressorFreer> compressor;
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(1));
    if (!compressor)
        return;
    const int width = picture.width();
    const std::size_t filteredRowBytes = 1 + static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const auto filterRow = channels == 4 ? FilterRow<4> : FilterRow<3>;
    stripe.rawLength = filteredRowBytes * static_cast<std::size_t>(stripe.rows);
    std::vector<std::uint8_t> rows(stripe.rawLength);
    for (int y = 0; y < stripe.rows; ++y)
        filterRow(picture.constScanLine(y), y > 0 ? picture.constScanLine(y - 1) : nullptr, width,
            rows.data() + static_cast<std::size_t>(y) * filteredRowBytes);
    stripe.adler = libdeflate_adler32(1, rows.data(), rows.size());
    const std::size_t capacity = libdeflate_deflate_compress_bound(compressor.get(), rows.size());
    stripe.data.reset(new (std::nothrow) std::uint8_t[capacity]);
    if (!stripe.data)
        return;
    stripe.length
        = libdeflate_deflate_compress(compressor.get(), rows.data(), rows.size(), stripe.data.get(), capacity);
    stripe.ok = stripe.length > 0;
}

} // namespace

QByteArray EncodePngQuickly(const QImage& picture, const std::atomic<bool>* cancelled)
{
    if (picture.isNull())
        return {};
    const QImage rgbx = InWorkingLayout(picture);
    if (rgbx.isNull())
        return {};
    // Alpha is written only where some pixel needs it, so that opaque pictures stay as small and quick as ever.
    const int channels = HasTransparency(rgbx) ? 4 : 3;
    const int height = rgbx.height();

    const int count = std::clamp(height / MinimumStripeRows, 1, MostStripes);
    std::vector<Stripe> stripes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Stripe& s = stripes[static_cast<std::size_t>(i)];
        s.firstRow = static_cast<int>(static_cast<qint64>(height) * i / count);
        s.rows = static_cast<int>(static_cast<qint64>(height) * (i + 1) / count) - s.firstRow;
        s.last = i == count - 1;
    }
    const bool whole = count == 1
        && static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(rgbx.width()) * channels) <= WholeInOneGo;
    // A stripe that cannot be made for want of memory fails the whole.
    platform::ForEachBlock(count, 1, platform::ThreadsFor(count, 1, MostThreads), [&](int, qint64 i, qint64) {
        Stripe& stripe = stripes[static_cast<std::size_t>(i)];
        try {
            if (whole)
                CompressWhole(rgbx, channels, stripe);
            else
                CompressStripe(rgbx, channels, stripe, cancelled);
        } catch (const std::bad_alloc&) {
            stripe.ok = false;
        }
    });
    if (cancelled && cancelled->load())
        return {};

    // The stream's checksum is that of all the filtered rows, put together from the stripes'.
    std::uint32_t adler = 1;
    qint64 total = 8 + 25 + 12;
    for (const Stripe& s : stripes) {
        if (!s.ok)
            return {};
        adler = static_cast<std::uint32_t>(adler32_combine(adler, s.adler, static_cast<z_off_t>(s.rawLength)));
        total += 12 + static_cast<qint64>(s.length);
    }
    total += 2 + 4; // the stream's header and checksum
    if (total > INT32_MAX)
        return {};

    QByteArray png(static_cast<qsizetype>(total), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(png.data());
    std::memcpy(out, "\x89PNG\r\n\x1a\n", 8);
    out += 8;
    auto chunk = [&out](const char* type, const std::uint8_t* head, std::size_t headBytes, const std::uint8_t* body,
                     std::size_t bodyBytes, const std::uint8_t* tail, std::size_t tailBytes) {
        PutBe32(out, static_cast<std::uint32_t>(headBytes + bodyBytes + tailBytes));
        std::uint8_t* const typed = out + 4;
        std::memcpy(typed, type, 4);
        std::uint8_t* at = typed + 4;
        for (const auto& [from, bytes] :
            { std::pair(head, headBytes), std::pair(body, bodyBytes), std::pair(tail, tailBytes) }) {
            if (bytes > 0)
                std::memcpy(at, from, bytes);
            at += bytes;
        }
        PutBe32(at, static_cast<std::uint32_t>(libdeflate_crc32(0, typed, static_cast<std::size_t>(at - typed))));
        out = at + 4;
    };
    std::uint8_t header[13];
    PutBe32(header, static_cast<std::uint32_t>(rgbx.width()));
    PutBe32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8; // bits per channel
    header[9] = channels == 4 ? 6 : 2; // red, green, blue, and alpha where it is written
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, not interlaced
    chunk("IHDR", header, sizeof header, nullptr, 0, nullptr, 0);
    const std::uint8_t streamHeader[2] = { 0x78, 0x01 }; // deflate with a 32 KB window, fastest level
    std::uint8_t checksum[4];
    PutBe32(checksum, adler);
    for (std::size_t i = 0; i < stripes.size(); ++i) {
        const Stripe& s = stripes[i];
        chunk("IDAT", streamHeader, i == 0 ? 2 : 0, s.data.get(), s.length, checksum, s.last ? 4 : 0);
    }
    chunk("IEND", nullptr, 0, nullptr, 0, nullptr, 0);
    return png;
}

} // namespace io
