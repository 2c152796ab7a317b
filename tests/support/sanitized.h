#pragma once

namespace daverova_test {

/// Whether the binaries under test, built with the tests, run under AddressSanitizer, whose
/// shadow memory no address-space limit leaves room for.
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

}  // namespace daverova_test
