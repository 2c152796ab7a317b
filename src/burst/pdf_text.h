#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daverova {

/// Decodes the bytes of a PDF text string into code points: UTF-16 big-endian after the
/// byte-order mark FE FF, little-endian after FF FE, UTF-8 after EF BB BF, and
/// PDFDocEncoding otherwise. The mark itself is not part of the text.
std::vector<char32_t> decode_text_string(std::string_view bytes);

/// Decodes the bytes of a PDF name (UTF-8 by convention): as UTF-8 where they are valid
/// UTF-8, each byte as the character of that number otherwise.
std::vector<char32_t> decode_name(std::string_view bytes);

/// Appends `bytes` as lowercase hexadecimal, two digits per byte.
void append_hex(std::string& out, std::string_view bytes);

/// Appends `value` as the burst data file writes coordinates: an integer without a decimal
/// point, other values with at most four decimals and no trailing zeros (595.276, 841.89).
void append_number(std::string& out, double value);

/// The 64-bit FNV-1a hash of `bytes`, continuing from `hash`.
uint64_t fnv1a(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL);

}  // namespace daverova
