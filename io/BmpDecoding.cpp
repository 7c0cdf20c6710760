#include "io/LibraryDecoding.h"
#include "io/PictureBuffer.h"
#include "io/PictureThreads.h"

#include <algorithm>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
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
bool HasByteShuffle()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
}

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

} // namespace

Decoded DecodeBmp(QByteArrayView bytes)
{
    // The file header and the part of every Windows info header that says what the pixels are.
    constexpr qsizetype HeaderBytes = FileHeaderBytes + 40;
    if (bytes.size() < HeaderBytes)
        return Decoded::NotMine();
    const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.data());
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
        || dataOffset < FileHeaderBytes + infoBytes || dataOffset >= bytes.size())
        return Decoded::NotMine();
    const bool topDown = storedHeight < 0;
    const int height = topDown ? -storedHeight : storedHeight;
    NewPicture made = AllocatePicture(QSize(width, height));
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();

    const int bytesPerPixel = bits / 8;
    const qint64 rowBytes = (static_cast<qint64>(width) * bytesPerPixel + 3) / 4 * 4;
    const std::uint8_t* const data = header + dataOffset;
    const qint64 dataBytes = bytes.size() - dataOffset;
    const qint64 wholeRows = std::min<qint64>(height, dataBytes / rowBytes);
    uchar* const pixels = picture.bits();
    const qsizetype pixelRowBytes = picture.bytesPerLine();
    auto outRow = [&](qint64 stored) {
        const qint64 y = topDown ? stored : height - 1 - stored;
        return reinterpret_cast<std::uint32_t*>(pixels + y * pixelRowBytes);
    };
    // The conversion is a plain copy of a few nanoseconds a pixel, so a large picture is shared out among threads.
    auto convert = [&](qint64 from, qint64 to) {
        for (qint64 r = from; r < to; ++r)
            ConvertRow(data + r * rowBytes, bytesPerPixel, width, outRow(r));
    };
    const qint64 parts = std::clamp<qint64>(
        wholeRows * width / MinimumPixelsPerThread, 1, std::min<qint64>(MostThreads, ThreadsPerPicture()));
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(static_cast<std::size_t>(parts));
        qint64 part = 1;
        try {
            for (; part < parts; ++part)
                helpers.emplace_back(convert, wholeRows * part / parts, wholeRows * (part + 1) / parts);
        } catch (const std::system_error&) {
            // Fewer threads to be had: the rest is done here.
            convert(wholeRows * part / parts, wholeRows);
        }
        convert(0, wholeRows / parts);
    }
    if (wholeRows < height) {
        // The file ends here: the pixels of a row it holds in part are kept, and every other one is white.
        const int partPixels = static_cast<int>((dataBytes - wholeRows * rowBytes) / bytesPerPixel);
        std::uint32_t* part = outRow(wholeRows);
        ConvertRow(data + wholeRows * rowBytes, bytesPerPixel, std::min(partPixels, width), part);
        std::fill(part + std::min(partPixels, width), part + width, 0xFFFFFFFFu);
        for (qint64 r = wholeRows + 1; r < height; ++r)
            std::fill_n(outRow(r), width, 0xFFFFFFFFu);
    }
    return Decoded::Of(std::move(picture));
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
    return Decoded::NotMine();
}

} // namespace io
