#pragma once

namespace io {

// Whether the processor has SSSE3's byte shuffle, with which BMP rows are converted four pixels at a time.
inline bool HasByteShuffle()
{
#if defined(__x86_64__)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
#else
    return false;
#endif
}

} // namespace io
