#pragma once
// What the build's sanitizers change for code that bounds work by time.

namespace platform {

// Whether the build runs under AddressSanitizer (GCC says so with a macro, clang as a feature).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// How many times longer the same work takes in this build: limits of time that stand for an
// amount of work (a script turn's) are as many times longer, so that a page gets as far in
// every build.
inline constexpr double kSanitizerSlowdown = kAddressSanitizer ? 4 : 1;

}  // namespace platform
