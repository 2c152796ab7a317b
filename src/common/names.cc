#include "common/names.h"

namespace daverova {

void append_decimal(std::string& out, int64_t value, int width) {
  char digits[24];
  int count = 0;
  // Work on the magnitude as unsigned, so that the smallest value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    out.push_back('-');
    --width;
  }
  for (int pad = width - count; pad > 0; --pad) out.push_back('0');
  while (count > 0) out.push_back(digits[--count]);
}

void append_page_name(std::string& out, int64_t page) {
  out.append("pg_");
  append_decimal(out, page, 4);
}

std::string page_name(int64_t page) {
  std::string name;
  append_page_name(name, page);
  return name;
}

size_t count_page_files(const std::function<bool(const std::string& name)>& present, size_t first) {
  std::string name;
  size_t count = 0;
  for (;; ++count) {
    name.clear();
    append_page_name(name, static_cast<int64_t>(first + count));
    name.append(".pdf");
    if (!present(name)) return count;
  }
}

}  // namespace daverova
