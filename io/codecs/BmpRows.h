#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <cstdint>
#include <optional>

namespace io {

// What an uncompressed 24- or 32-bit BMP with a Windows header is: where its pixel data starts and how it is laid out.
struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 0;
    qint64 rowBytes = 0;
    qint64 dataOffset = 0;
};

// The layout of a BMP of that kind, from its first bytes, which must hold its headers and reach into its pixel data;
// nothing for everything else, which the general reader reads.
std::optional<BmpLayout> ReadBmpLayout(QByteArrayView start);

// Blue, green, red (and a byte that is not alpha in an uncompressed file) to red, green, blue, opaque words.
void BmpRowToPixels(const std::uint8_t* in, int bytesPerPixel, int pixels, std::uint32_t* out);

// Red, green, blue and a padding byte to the blue, green, red of a 24-bit BMP row.
void PixelsToBmpRow(const std::uint8_t* in, int width, std::uint8_t* out);

} // namespace io
