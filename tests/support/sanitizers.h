// Whether the tests (and so the program beside them) are built with
// AddressSanitizer, whose runtime must come first among the libraries and
// replaces the allocator: what a preloaded library or a data limit does to a
// run does not hold there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
