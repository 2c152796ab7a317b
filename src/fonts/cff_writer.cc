/*
 * Builds a bare CFF font program in memory from parts that are already encoded, and supplies the
 * number, operator and string-id encoders for preparing those parts. The encoders append to a
 * string the caller owns, so a caller writes a DICT entry's operands first and its operator after
 * them. The final assembly wraps lists in INDEX structures, measures the pieces, then writes a Top
 * DICT pointing at their absolute positions. All multi-byte values go out high byte first.
 */
#include "fonts/cff_writer.h"

#include <map>

#include "fonts/charstring_numbers.h"
#include "fonts/encodings.h"

namespace daverova::fonts {
namespace {

void put_u16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

// An INDEX of `items`, with the smallest offset size that holds its offsets.
std::string index(const std::vector<std::string>& items) {
  std::string out;
  put_u16(out, static_cast<uint32_t>(items.size()));
  if (items.empty()) return out;
  // Offsets count from 1, so this total is also the last and largest offset. 254 data bytes give
  // 255 and one-byte offsets; 255 give 256 and two-byte ones.
  size_t total = 1;
  for (const std::string& item : items) total += item.size();
  const int size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  out.push_back(static_cast<char>(size));
  size_t offset = 1;
  const auto put_offset = [&](size_t value) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
  };
  // One more offset than items is written, the last marking the end of the data: items of 3 and 2
  // bytes give 1, 4, 6.
  put_offset(offset);
  for (const std::string& item : items) {
    offset += item.size();
    put_offset(offset);
  }
  for (const std::string& item : items) out += item;
  return out;
}

// The forms of an integer that DICT data and charstrings share: one byte (-107 to 107), two
// (to 1131 either way) and three (28 and 16 bits). False, writing nothing, past 16 bits.
bool put_short_integer(std::string& out, int64_t value) {
  if (put_compact_number(out, value)) return true;
  if (value >= -32768 && value <= 32767) {
    out.push_back(28);
    // The mask keeps the two's complement low half: -2000 becomes 28, F8, 30.
    put_u16(out, static_cast<uint32_t>(value) & 0xFFFF);
  } else {
    return false;
  }
  return true;
}

// An offset in the five-byte form, so that the Top DICT's size does not depend on it.
void dict_offset(std::string& out, size_t value) {
  out.push_back(29);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

void cff_dict_int(std::string& out, long value) {
  if (!put_short_integer(out, value)) {
    const auto word = static_cast<uint32_t>(static_cast<int32_t>(value));
    out.push_back(29);
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
}

// Nibbles are collected first, so a refusal leaves `out` untouched. "0.039625" becomes 30, then 0A
// 03 96 25 FF.
bool cff_dict_real(std::string& out, std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  std::vector<int> nibbles;
  bool digits = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') {
      nibbles.push_back(c - '0');
      digits = true;
    } else if (c == '.') {
      nibbles.push_back(0xa);
    } else if ((c == 'e' || c == 'E') && digits && k + 1 < text.size()) {
      // A negative exponent has one nibble of its own, so its minus sign is consumed here; a plus
      // sign has none and is dropped.
      if (text[k + 1] == '-') {
        nibbles.push_back(0xc);
        ++k;
      } else {
        nibbles.push_back(0xb);
        if (text[k + 1] == '+') ++k;
      }
    } else if (c == '-' && k == 0) {
      nibbles.push_back(0xe);
    } else {
      return false;
    }
  }
  if (!digits) return false;
  nibbles.push_back(0xf);
  // The end nibble is doubled when needed to fill the last byte.
  if (nibbles.size() % 2 != 0) nibbles.push_back(0xf);
  out.push_back(30);
  for (size_t k = 0; k < nibbles.size(); k += 2)
    out.push_back(static_cast<char>(nibbles[k] << 4 | nibbles[k + 1]));
  return true;
}

void cff_dict_op(std::string& out, int op) {
  if (op >= 1200) {
    out.push_back(12);
    out.push_back(static_cast<char>(op - 1200));
  } else {
    out.push_back(static_cast<char>(op));
  }
}

bool cff_charstring_number(std::string& out, int64_t fixed) {
  if (fixed % 65536 == 0) return put_short_integer(out, fixed / 65536);
  if (fixed < -(int64_t{32768} << 16) || fixed >= (int64_t{32768} << 16)) return false;
  const auto word = static_cast<uint32_t>(static_cast<int32_t>(fixed));
  out.push_back(static_cast<char>(255));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((word >> shift) & 0xFF));
  return true;
}

uint16_t cff_standard_sid(std::string_view name) {
  // The standard strings 1 to 149 are StandardEncoding's names in the order of their codes.
  static const std::map<std::string_view, uint16_t> sids = [] {
    std::map<std::string_view, uint16_t> map;
    uint16_t sid = 1;
    // Codes without a glyph use up no SID, so "space" at code 32 gets 1 and "exclam" gets 2.
    for (int code = 0; code < 256; ++code) {
      const std::string_view glyph = standard_encoding()[code];
      if (glyph != ".notdef") map.emplace(glyph, sid++);
    }
    return map;
  }();
  const auto found = sids.find(name);
  return found == sids.end() ? 0 : found->second;
}

std::string write_cff(const CffFontParts& parts) {
  // The explicit length is needed because the second byte is zero and would end the string early.
  const std::string header("\x01\x00\x04\x04", 4);
  const std::string names = index({parts.name});
  const std::string strings = index(parts.strings);
  const std::string global_subrs = index({});
  // Format 0 stores no count: readers derive it from the number of charstrings, so `parts.charset`
  // must hold one entry fewer than `parts.charstrings`.
  std::string charset(1, '\0');
  for (const uint16_t sid : parts.charset) put_u16(charset, sid);
  const std::string charstrings = index(parts.charstrings);

  // The Top DICT with its offsets in five bytes each: its size is known before them.
  const auto top_dict = [&](size_t charset_at, size_t encoding_at, size_t charstrings_at,
                            size_t private_at) {
    std::string dict = parts.top;
    dict_offset(dict, charset_at);
    cff_dict_op(dict, 15);
    // Without this entry, a reader falls back to the default, StandardEncoding.
    if (!parts.encoding.empty()) {
      dict_offset(dict, encoding_at);
      cff_dict_op(dict, 16);
    }
    dict_offset(dict, charstrings_at);
    cff_dict_op(dict, 17);
    // Private takes two operands, size before offset.
    dict_offset(dict, parts.private_dict.size());
    dict_offset(dict, private_at);
    cff_dict_op(dict, 18);
    return index({dict});
  };
  // A trial run with zero offsets gives the final size, since the real offsets take equally many
  // bytes.
  const size_t top_size = top_dict(0, 0, 0, 0).size();
  // These sums must follow the order of the appends below; moving a piece in one place only would
  // make the offsets point at wrong data.
  const size_t charset_at =
      header.size() + names.size() + top_size + strings.size() + global_subrs.size();
  const size_t encoding_at = charset_at + charset.size();
  const size_t charstrings_at = encoding_at + parts.encoding.size();
  const size_t private_at = charstrings_at + charstrings.size();
  std::string out = header + names;
  out += top_dict(charset_at, encoding_at, charstrings_at, private_at);
  out += strings;
  out += global_subrs;
  out += charset;
  out += parts.encoding;
  out += charstrings;
  out += parts.private_dict;
  return out;
}

}  // namespace daverova::fonts
