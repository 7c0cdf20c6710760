#pragma once

namespace testsupport {

// Whether this build runs under AddressSanitizer, whose allocator holds freed memory back and reserves address space of
// its own: what a test measures of the process's memory is then the sanitizer's.
constexpr bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace testsupport
