#pragma once

#include <QByteArray>
#include <cstddef>
#include <emmintrin.h>
#include <qglobal.h>

// What the benchmarks share, whichever part of the program they time.
namespace bench {

// Qt's platform unless one is asked for: the X server of DISPLAY where there is one, else offscreen. Called before the
// application is made.
inline void UseDisplayOrOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
}

// The bytes copied with streaming stores, which pass the caches by: no pass that reads a picture and writes its result
// beside it can do less, and none as fast as memory allows does it faster. Whole 16-byte blocks; the target aligned
// to them.
inline void StreamCopy(const void* from, void* to, std::size_t bytes)
{
    const auto* in = static_cast<const __m128i*>(from);
    auto* out = static_cast<__m128i*>(to);
    for (std::size_t i = 0; i < bytes / sizeof(__m128i); ++i)
        _mm_stream_si128(out + i, _mm_loadu_si128(in + i));
    _mm_sfence();
}

} // namespace bench
