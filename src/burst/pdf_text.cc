#include "burst/pdf_text.h"

#include <cmath>
#include <cstdio>

#include "common/names.h"
#include "common/utf8.h"

namespace daverova {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding where it differs from ISO Latin-1: 0x18 to 0x1F and 0x80 to 0xA0. Bytes
// the encoding leaves undefined (0x7F, 0x9F, 0xAD) keep the Latin-1 character of their
// number, as do the control bytes below 0x18.
constexpr char32_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char32_t kHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

char32_t pdf_doc_char(unsigned char byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kLow[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return kHigh[byte - 0x80];
  return byte;
}

// Decodes UTF-16 code units; `big_endian` tells the byte order. A lone surrogate and an odd
// last byte become the replacement character.
void decode_utf16(std::string_view bytes, bool big_endian, std::vector<char32_t>& out) {
  const auto unit_at = [&](size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? static_cast<char32_t>(first << 8 | second)
                      : static_cast<char32_t>(second << 8 | first);
  };
  size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const char32_t unit = unit_at(at);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size()) {
      const char32_t low = unit_at(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  if (at < bytes.size()) out.push_back(kReplacement);
}

}  // namespace

std::vector<char32_t> decode_text_string(std::string_view bytes) {
  std::vector<char32_t> out;
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xFE\xFF")) {
    decode_utf16(bytes.substr(2), true, out);
  } else if (starts("\xFF\xFE")) {
    decode_utf16(bytes.substr(2), false, out);
  } else if (starts("\xEF\xBB\xBF")) {
    const std::string_view rest = bytes.substr(3);
    for (size_t at = 0; at < rest.size();) {
      char32_t code = 0;
      const size_t taken = decode_utf8(rest, at, code);
      out.push_back(taken == 0 ? kReplacement : code);
      at += taken == 0 ? 1 : taken;
    }
  } else {
    out.reserve(bytes.size());
    for (const char byte : bytes) out.push_back(pdf_doc_char(static_cast<unsigned char>(byte)));
  }
  return out;
}

std::vector<char32_t> decode_name(std::string_view bytes) {
  std::vector<char32_t> out;
  for (size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    const size_t taken = decode_utf8(bytes, at, code);
    if (taken == 0) {
      out.push_back(static_cast<unsigned char>(bytes[at]));
      ++at;
    } else {
      out.push_back(code);
      at += taken;
    }
  }
  return out;
}

void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
  }
}

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  const double rounded = std::round(value * 10000) / 10000;
  char buffer[512];  // room for the widest double in fixed notation
  const int length = std::snprintf(buffer, sizeof buffer, "%.4f", rounded == 0 ? 0.0 : rounded);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
    out.push_back('0');
    return;
  }
  std::string_view text(buffer, static_cast<size_t>(length));
  // Trailing zeros go, and the point with them when nothing is left after it.
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
  out.append(text);
}

uint64_t fnv1a(std::string_view bytes, uint64_t hash) {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace daverova
