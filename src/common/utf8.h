#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace daverova {

/// Decodes the UTF-8 sequence at byte `pos` of `text` (which must be inside it) into `cp`;
/// returns its length in bytes, or 0 when the bytes there are no well-formed sequence
/// (overlong forms, surrogates, values beyond U+10FFFF and cut sequences included), `cp`
/// then undefined.
size_t decode_utf8(std::string_view text, size_t pos, char32_t& cp);

/// Reads `text` (1 to 6 hexadecimal digits, either case) into `value`; false when it holds
/// anything else or names no code point (beyond U+10FFFF).
bool parse_code_point_hex(std::string_view text, uint32_t& value);

/// Appends the code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace daverova
