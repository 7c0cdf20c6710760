#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace io {

// What an uncompressed 24- or 32-bit BMP with a Windows header is: where its pixel data starts and how it is laid out.
struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 0;
    std::int64_t rowBytes = 0;
    std::int64_t dataOffset = 0;
};

// The layout of a BMP of that kind, from its first bytes, which must hold its headers and reach into its pixel data;
// nothing for everything else, which the general reader reads.
std::optional<BmpLayout> ReadBmpLayout(const char* start, std::int64_t length);

// Blue, green, red (and a byte that is not alpha in an uncompressed file) to red, green, blue, opaque words.
void BmpRowToPixels(const std::uint8_t* in, int bytesPerPixel, int pixels, std::uint32_t* out);

// Red, green, blue and a padding byte to the blue, green, red of a 24-bit BMP row.
void PixelsToBmpRow(const std::uint8_t* in, int width, std::uint8_t* out);

// The 24-bit uncompressed bottom-up BMP file every picture is written as: its length for a picture of that size, and
// its headers for that size and resolution, false where the file would be too long for them.
constexpr int BmpHeaderBytes = 14 + 40;
std::int64_t BmpFileLength(int width, int height);
bool MakeBmpHeader(int width, int height, int dotsPerMeterX, int dotsPerMeterY, std::uint8_t* header);

// The resolution Qt gives every new picture in a program without a screen, such as huetrim-batch: 100 dots per inch.
constexpr int NewPictureDotsPerMeter = 3937;

// Takes the next bytes of a file being made; false if they could not all be taken.
using ByteSink = std::function<bool(const char* bytes, std::int64_t length)>;

// A change made to each row's pixels (words of the working layout, RGBX8888 or RGBA8888) as the row is written, on a
// copy: the picture is left as it is. It may be called on a thread of the writer's own.
using RowFilter = std::function<void(std::uint32_t* pixels, int count)>;

} // namespace io
