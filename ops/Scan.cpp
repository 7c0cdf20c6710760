#include "ops/Scan.h"

#include "platform/core/Numeric.h"
#include "platform/core/RuntimeError.h"

#include <limits>

namespace ops {

std::int16_t ProgressPercent(std::int32_t y, std::int32_t lastRow)
{
    const std::int64_t product = std::int64_t { y } * 100;
    if (product < std::numeric_limits<std::int32_t>::min() || product > std::numeric_limits<std::int32_t>::max())
        throw platform::RuntimeError("Overflow");
    // A zero divisor gives infinity or NaN, which CInt rejects like any other value out of range.
    return platform::CInt(static_cast<double>(product) / static_cast<double>(lastRow));
}

} // namespace ops
