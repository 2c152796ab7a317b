#pragma once

#include <cstdint>
#include <string_view>

namespace daverova::fonts {

/// The glyph names of Adobe's StandardEncoding, 256 of them (".notdef" where none).
const char* const* standard_encoding();

/// The glyph names of WinAnsiEncoding, 256 of them.
const char* const* win_ansi_encoding();

/// The glyph names of MacRomanEncoding, 256 of them.
const char* const* mac_roman_encoding();

/// The encoding a PDF name ("/WinAnsiEncoding", ...) stands for; null for another name.
const char* const* named_encoding(std::string_view name);

/// The Unicode value of a glyph name of those encodings (or a uniXXXX name); 0 for another.
uint32_t unicode_of(std::string_view name);

}  // namespace daverova::fonts
