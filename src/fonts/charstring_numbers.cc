/*
 * Packs small integers into the variable-length byte form of font charstrings and unpacks them,
 * the first byte's range telling how many bytes follow.
 */
#include "fonts/charstring_numbers.h"

namespace daverova::fonts {

bool put_compact_number(std::string& out, int64_t value) {
  if (value >= -107 && value <= 107) {
    out.push_back(static_cast<char>(value + 139));
  } else if (value >= 108 && value <= 1131) {
    out.push_back(static_cast<char>((value - 108) / 256 + 247));
    out.push_back(static_cast<char>((value - 108) % 256));
  } else if (value >= -1131 && value <= -108) {
    // The magnitude is split: -1131 leaves 1023, giving bytes 254 and 255.
    out.push_back(static_cast<char>((-value - 108) / 256 + 251));
    out.push_back(static_cast<char>((-value - 108) % 256));
  } else {
    return false;
  }
  return true;
}

bool read_type1_number(uint8_t v, const uint8_t* p, size_t size, size_t& at, int64_t& number) {
  if (v <= 246) {
    number = v - 139;
  } else if (v <= 254) {
    if (at >= size) return false;
    number = v <= 250 ? (v - 247) * 256 + p[at] + 108 : -(v - 251) * 256 - p[at] - 108;
    ++at;
  } else {
    // Checked before any byte is read, so `at` stays put on failure.
    if (at + 4 > size) return false;
    const uint32_t word = (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) |
                          (uint32_t{p[at + 2]} << 8) | p[at + 3];
    // The top bit is the sign: FF FF FF FF reads as -1.
    number = static_cast<int32_t>(word);
    at += 4;
  }
  return true;
}

}  // namespace daverova::fonts
