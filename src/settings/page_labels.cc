#include "settings/page_labels.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "common/data_file.h"
#include "common/names.h"
#include "settings/settings.h"

namespace daverova {
namespace {

// Roman numerals are written up to 3999, the largest with the seven letters; letters up to
// 2600, which the style writes as a hundred z. Beyond, a number is written in decimal: a
// damaged start of two thousand million would otherwise give a label of two million M per
// page, in every file of the page.
constexpr int64_t kLargestRoman = 3999;
constexpr int64_t kLargestLetters = 26 * 100;

// The fields of one record. Any of them may be missing; a record ends at the next
// PageLabelBegin or at any other line.
struct Record {
  bool open = false;
  bool has_index = false, has_start = false, has_style = false;
  std::string_view index, start, prefix, style;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_burst_space(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_burst_space(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// A positive decimal number that fits 32 bits, white space around it allowed; anything else
// (a sign, a fraction, text after the digits) is no number.
bool parse_positive(std::string_view text, int32_t& value) {
  text = trim(text);
  if (text.empty()) return false;
  int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<int32_t>::max()) return false;
  }
  if (number < 1) return false;
  value = static_cast<int32_t>(number);
  return true;
}

bool parse_style(std::string_view text, LabelStyle& style) {
  struct Name {
    std::string_view name;
    LabelStyle style;
  };
  static constexpr Name kNames[] = {
      {kDecimalStyle, LabelStyle::kDecimal},
      {kUpperRomanStyle, LabelStyle::kUpperRoman},
      {kLowerRomanStyle, LabelStyle::kLowerRoman},
      {kUpperLettersStyle, LabelStyle::kUpperLetters},
      {kLowerLettersStyle, LabelStyle::kLowerLetters},
      {kNoNumberStyle, LabelStyle::kNone},
  };
  text = trim(text);
  for (const Name& name : kNames) {
    if (text == name.name) {
      style = name.style;
      return true;
    }
  }
  return false;
}

// Turns a finished record into a range. A record without a usable first page cannot be
// placed and is dropped; one whose start or style cannot be read still begins its range,
// but its pages are labelled with their position, since their own labels are unknown.
void finish(Record& record, PageLabels& labels) {
  if (!record.open) return;
  LabelRange range;
  const bool placed = record.has_index && parse_positive(record.index, range.first_page);
  if (placed) {
    bool readable = true;
    if (record.has_start) readable = parse_positive(record.start, range.start);
    // A record without a style has no number part, as a label range without one in the PDF.
    if (record.has_style) readable = parse_style(record.style, range.style) && readable;
    if (readable) {
      range.prefix.assign(record.prefix.data(), record.prefix.size());
    } else {
      range.style = LabelStyle::kPosition;
      range.start = 1;
    }
    // A later record for the same first page replaces an earlier one.
    const auto at =
        std::lower_bound(labels.begin(), labels.end(), range.first_page,
                         [](const LabelRange& r, int32_t first) { return r.first_page < first; });
    if (at != labels.end() && at->first_page == range.first_page) {
      *at = std::move(range);
    } else {
      labels.insert(at, std::move(range));
    }
  }
  record = Record();
}

void append_roman(std::string& out, int64_t n, bool upper) {
  struct Digit {
    int value;
    const char* upper;
    const char* lower;
  };
  static constexpr Digit kDigits[] = {
      {1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"},  {400, "CD", "cd"}, {100, "C", "c"},
      {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},    {9, "IX", "ix"},
      {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"},
  };
  for (const Digit& digit : kDigits) {
    while (n >= digit.value) {
      out.append(upper ? digit.upper : digit.lower);
      n -= digit.value;
    }
  }
}

// 1 gives a, 26 gives z, 27 gives aa, 52 gives zz, 53 gives aaa: one letter repeated, as
// PDF viewers show this style.
void append_letters(std::string& out, int64_t n, bool upper) {
  const char letter = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
  out.append(static_cast<size_t>((n - 1) / 26 + 1), letter);
}

char style_code(LabelStyle style) {
  switch (style) {
    case LabelStyle::kDecimal:
      return 'D';
    case LabelStyle::kUpperRoman:
      return 'R';
    case LabelStyle::kLowerRoman:
      return 'r';
    case LabelStyle::kUpperLetters:
      return 'A';
    case LabelStyle::kLowerLetters:
      return 'a';
    case LabelStyle::kNone:
      return 'N';
    case LabelStyle::kPosition:
      break;
  }
  return 'P';
}

}  // namespace

void parse_page_labels(std::string_view bytes, PageLabels& labels) {
  labels.clear();
  DataFileReader reader(bytes);
  Record record;
  std::string_view word;
  std::string_view content;
  while (reader.read_word(word)) {
    if (word == kPageLabelBegin) {
      finish(record, labels);
      record.open = true;
      reader.skip_rest_of_line();
      continue;
    }
    std::string_view* field = nullptr;
    bool* present = nullptr;
    if (word == kPageLabelNewIndex) {
      field = &record.index;
      present = &record.has_index;
    } else if (word == kPageLabelStart) {
      field = &record.start;
      present = &record.has_start;
    } else if (word == kPageLabelPrefix) {
      field = &record.prefix;
    } else if (word == kPageLabelNumStyle) {
      field = &record.style;
      present = &record.has_style;
    }
    if (field == nullptr) {
      // Any other line ends the record; only that line is passed over.
      finish(record, labels);
      reader.skip_rest_of_line();
      continue;
    }
    // Every field is read as the rest of its line, so that a damaged number spoils its own
    // record only and not the reading of the records after it.
    record.open = true;
    if (!reader.read_text(content)) break;
    *field = content;
    if (present != nullptr) *present = true;
  }
  finish(record, labels);
}

void append_page_label(std::string& out, const PageLabels& labels, int32_t page) {
  if (page <= 0) return;
  const auto after =
      std::upper_bound(labels.begin(), labels.end(), page,
                       [](int32_t p, const LabelRange& r) { return p < r.first_page; });
  if (after == labels.begin() || std::prev(after)->style == LabelStyle::kPosition) {
    append_decimal(out, page);
    return;
  }
  const LabelRange& range = *std::prev(after);
  out.append(range.prefix);
  const int64_t n = int64_t{range.start} + (int64_t{page} - range.first_page);
  switch (range.style) {
    case LabelStyle::kNone:
    case LabelStyle::kPosition:
      return;
    case LabelStyle::kUpperRoman:
    case LabelStyle::kLowerRoman:
      if (n <= kLargestRoman) return append_roman(out, n, range.style == LabelStyle::kUpperRoman);
      break;
    case LabelStyle::kUpperLetters:
    case LabelStyle::kLowerLetters:
      if (n <= kLargestLetters) {
        return append_letters(out, n, range.style == LabelStyle::kUpperLetters);
      }
      break;
    case LabelStyle::kDecimal:
      break;
  }
  append_decimal(out, n);
}

void append_label_table(std::string& out, const PageLabels& labels, int32_t page_count) {
  append_decimal(out, page_count);
  for (const LabelRange& range : labels) {
    out.push_back(' ');
    append_decimal(out, range.first_page);
    out.push_back(':');
    out.push_back(style_code(range.style));
    out.push_back(':');
    append_decimal(out, range.start);
    out.push_back(':');
    out.append(percent_escape(range.prefix));
  }
}

}  // namespace daverova
