#pragma once

#include <cstdint>

namespace platform {

// The program's reading limit: the most memory a picture it reads may take, its decoder's own buffers counted.
inline constexpr int ReadingLimitMb = 512;
inline constexpr std::int64_t ReadingLimitBytes = std::int64_t { ReadingLimitMb } * 1024 * 1024;

// Whether a picture in the working format of that size is within a reading limit of that many bytes (0: none).
constexpr bool FitsPictureLimit(int width, int height, std::int64_t limitBytes)
{
    // The sides first: a BMP header may claim nearly 2^31 for each, whose product of bytes has no 64-bit value.
    if (width <= 0 || height <= 0 || width >= (1 << 24) || height >= (1 << 24))
        return false;
    return limitBytes == 0 || std::int64_t { width } * height * 4 <= limitBytes;
}

// The longest file that may hold a picture within a reading limit of that many bytes: a little longer than the
// picture, for its headers and what a file may add.
constexpr std::int64_t LongestPictureFile(std::int64_t limitBytes)
{
    return limitBytes + limitBytes / 16;
}

} // namespace platform
