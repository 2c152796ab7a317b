/*
 * Builds page names from numbers and reads them back; counting and parsing both rebuild names
 * through append_page_name, so its padding decides which files match.
 */
#include "common/names.h"

namespace daverova {

void append_decimal(std::string& out, int64_t value, int width) {
  char digits[24];
  int count = 0;
  // Work on the magnitude as unsigned, so that the smallest value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Runs at least once, so that 0 yields a digit; digits are stored lowest first and emitted
  // backwards.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    out.push_back('-');
    --width;
  }
  // For -1 at width 4, the sign leaves 3 and the one digit leaves two zeros: -001.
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

int64_t page_index(const std::string& name) {
  // Between "pg_" and ".pdf" these sizes leave 4 to 11 characters, so the number stays far within
  // int64_t.
  if (name.size() < 11 || name.size() > 18 || name.compare(0, 3, "pg_") != 0) return -1;
  int64_t number = 0;
  // The last four characters are left to the comparison with the rebuilt name below.
  for (size_t i = 3; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  // Only the name the burst gives the page: pg_0007.pdf, not pg_7.pdf.
  return number > 0 && page_name(number) + ".pdf" == name ? number - 1 : -1;
}

}  // namespace daverova
