#pragma once

#include "io/codecs/BmpRows.h"
#include "io/files/ReplaceFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace io {

// For an uncompressed BMP file (its name's bytes) whole and within a reading limit of that many bytes, its pixels
// through the filter written as a 24-bit bottom-up BMP of that resolution (a new picture's), replacing the output as
// ReplaceFile does: made straight from the file's rows a block at a time on a few threads, without the picture ever
// being held. Nothing, and nothing written, for every other file, which is to be read the usual way, and for no filter.
std::optional<ReplaceFailure> FilterBmpFile(const std::string& input, const std::string& output,
    const RowFilter& filter, Durability durability, std::int64_t readingLimit, int dotsPerMeterX, int dotsPerMeterY);

} // namespace io
