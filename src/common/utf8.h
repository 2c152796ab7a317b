#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace daverova {

/// Decodes the UTF-8 sequence at byte `pos` of `text` (which must be inside it) into `cp`;
/// returns its length in bytes, or 0 when the bytes there are no well-formed sequence
/// (overlong forms, surrogates, values beyond U+10FFFF and cut sequences included), `cp`
/// then undefined.
size_t decode_utf8(std::string_view text, size_t pos, char32_t& cp);

/// Appends the code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace daverova
