#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace daverova::fonts {

/// Appends the one- or two-byte form of `value` (-1131 to 1131) that Type 1 and Type 2
/// charstrings and CFF DICT data share; false, writing nothing, outside that range.
bool put_compact_number(std::string& out, int64_t value);

/// Reads the Type 1 charstring number whose first byte `v` (32 or more) stood just before
/// `at` in the `size` bytes of `p` (one, two or five bytes), and moves `at` past it; false when
/// the charstring ends inside it.
bool read_type1_number(uint8_t v, const uint8_t* p, size_t size, size_t& at, int64_t& number);

}  // namespace daverova::fonts
