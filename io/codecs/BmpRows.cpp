#include "io/codecs/BmpRows.h"

#include "io/codecs/Processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <cstring>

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

#if defined(__x86_64__)
// Blue, green, red to red, green, blue, opaque, four pixels at a time by one byte shuffle, three times as fast as a
// pixel at a time. It reads 16 bytes for the 12 of four pixels, so it stops while two more pixels follow; it returns
// where it stopped.
__attribute__((target("ssse3"))) int ToPixelsShuffled(const std::uint8_t* in, int pixels, std::uint32_t* out)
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

#if defined(__x86_64__)
// Red, green, blue and a padding byte to blue, green, red, four pixels at a time by one byte shuffle, three times as
// fast as a pixel at a time. It writes 16 bytes for the 12 of four pixels, so it stops while two more pixels follow,
// which are written over next; it returns where it stopped.
__attribute__((target("ssse3"))) int ToRowShuffled(const std::uint8_t* in, int width, std::uint8_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i rgbx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(rgbx, order));
    }
    return x;
}
#endif

void PutLe16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value)
{
    PutLe16(at, value & 0xFFFFu);
    PutLe16(at + 2, value >> 16);
}

std::int64_t WrittenRowBytes(int width)
{
    return (static_cast<std::int64_t>(width) * 3 + 3) / 4 * 4;
}

} // namespace

void BmpRowToPixels(const std::uint8_t* in, int bytesPerPixel, int pixels, std::uint32_t* out)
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
        x = ToPixelsShuffled(in, pixels, out);
#endif
    for (; x < pixels; ++x) {
        const std::uint8_t* p = in + 3 * x;
        out[x]
            = p[2] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[0]) << 16) | 0xFF000000u;
    }
}

std::optional<BmpLayout> ReadBmpLayout(const char* start, std::int64_t length)
{
    // The file header and the part of every Windows info header that says what the pixels are.
    constexpr std::int64_t HeaderBytes = FileHeaderBytes + 40;
    if (length < HeaderBytes)
        return std::nullopt;
    const auto* header = reinterpret_cast<const std::uint8_t*>(start);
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
        || dataOffset < FileHeaderBytes + infoBytes || dataOffset >= length)
        return std::nullopt;
    BmpLayout layout;
    layout.width = width;
    layout.topDown = storedHeight < 0;
    layout.height = layout.topDown ? -storedHeight : storedHeight;
    layout.bytesPerPixel = bits / 8;
    layout.rowBytes = (static_cast<std::int64_t>(width) * layout.bytesPerPixel + 3) / 4 * 4;
    layout.dataOffset = dataOffset;
    return layout;
}

void PixelsToBmpRow(const std::uint8_t* in, int width, std::uint8_t* out)
{
    int x = 0;
#if defined(__x86_64__)
    if (HasByteShuffle())
        x = ToRowShuffled(in, width, out);
#endif
    in += 4 * x;
    out += 3 * x;
    for (; x < width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

std::int64_t BmpFileLength(int width, int height)
{
    return BmpHeaderBytes + WrittenRowBytes(width) * height;
}

bool MakeBmpHeader(int width, int height, int dotsPerMeterX, int dotsPerMeterY, std::uint8_t* header)
{
    const std::int64_t rowBytes = WrittenRowBytes(width);
    const std::int64_t length = BmpFileLength(width, height);
    if (length > UINT32_MAX)
        return false;
    std::fill(header, header + BmpHeaderBytes, 0);
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, static_cast<std::uint32_t>(length));
    PutLe32(header + 10, BmpHeaderBytes);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<std::uint32_t>(width));
    PutLe32(header + 22, static_cast<std::uint32_t>(height)); // positive: the bottom row comes first
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 34, static_cast<std::uint32_t>(rowBytes * height));
    PutLe32(header + 38, static_cast<std::uint32_t>(std::max(0, dotsPerMeterX)));
    PutLe32(header + 42, static_cast<std::uint32_t>(std::max(0, dotsPerMeterY)));
    return true;
}

} // namespace io
