#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daverova {

/// How the number part of a page label is written.
enum class LabelStyle {
  kDecimal,       ///< 1, 2, 3
  kUpperRoman,    ///< I, II, III
  kLowerRoman,    ///< i, ii, iii
  kUpperLetters,  ///< A, B, ..., Z, AA, BB
  kLowerLetters,  ///< a, b, ..., z, aa, bb
  kNone,          ///< no number: the prefix alone
  kPosition,      ///< a range whose record could not be read: the page's position
};

/// One page label range: from `first_page` up to the next range's first page.
struct LabelRange {
  int32_t first_page = 0;
  int32_t start = 1;   ///< The number of the range's first page.
  std::string prefix;  ///< Byte for byte as in the burst data file.
  LabelStyle style = LabelStyle::kNone;
};

/// The page label ranges of a document, ordered by first page, no two with the same one.
/// Empty for a document without labels.
using PageLabels = std::vector<LabelRange>;

/// Reads the page label records of burst data `bytes` (line ends folded) into `labels`,
/// replacing what it held.
void parse_page_labels(std::string_view bytes, PageLabels& labels);

/// Appends the label of page `page`: the position `N` outside every range (and for a
/// document without labels), nothing for page 0 and below (the index set).
void append_page_label(std::string& out, const PageLabels& labels, int32_t page);

/// Appends the label table that a page's script reads: the page count, then one item per
/// range, `FIRST:STYLE:START:PREFIX`, the style one of D R r A a N P and the prefix
/// percent-escaped, all separated by blanks, so that it is safe in an attribute value.
void append_label_table(std::string& out, const PageLabels& labels, int32_t page_count);

}  // namespace daverova
