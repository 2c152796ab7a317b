/*
 * Checks how page label records become the label of a page and the compact table for the skin
 * script. The tests build burst data as text, let parse_page_labels fill a PageLabels, and then
 * append labels or the table to a string. A range holds from its first page up to the next range;
 * where no usable range covers a page, its position stands in. The two long case lists go through
 * labels_of, which folds CRLF before it parses.
 */
#include "settings/page_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/data_file.h"

namespace daverova {
namespace {

// One record in the burst tool's layout; a null field is left out.
std::string record(const char* index, const char* start, const char* prefix, const char* style) {
  // Null and empty differ: an empty string still writes its tag and a blank. Index 1, prefix Cover
  // and style NoNumber give four lines, without a start line.
  std::string text = "PageLabelBegin\n";
  if (index != nullptr) text += std::string("PageLabelNewIndex: ") + index + "\n";
  if (start != nullptr) text += std::string("PageLabelStart: ") + start + "\n";
  if (prefix != nullptr) text += std::string("PageLabelPrefix: ") + prefix + "\n";
  if (style != nullptr) text += std::string("PageLabelNumStyle: ") + style + "\n";
  return text;
}

// These three hold records of other kinds, placed around label records to show that the parser
// passes over them. The 40 pages in kInfo do not affect the labels.
constexpr char kBookmarks[] =
    "BookmarkBegin\nBookmarkTitle: Preface\nBookmarkLevel: 1\nBookmarkPageNumber: 3\n";
constexpr char kInfo[] = "InfoBegin\nInfoKey: Title\nInfoValue: A guide\nNumberOfPages: 40\n";
constexpr char kMedia[] = "PageMediaBegin\nPageMediaNumber: 1\nPageMediaRotation: 0\n";

// The labels of pages 1 to `pages`, joined by "|".
std::string labels_of(const std::string& data, int pages) {
  // A copy, because fold_crlf changes its argument in place.
  std::string bytes = data;
  fold_crlf(bytes);
  PageLabels labels;
  parse_page_labels(bytes, labels);
  std::string joined;
  for (int page = 1; page <= pages; ++page) {
    // The separator depends on the page and not on the text so far, so empty labels stay visible:
    // two of them give a single "|".
    if (page > 1) joined += '|';
    append_page_label(joined, labels, page);
  }
  return joined;
}

// A case of the label tests: the data, its number of pages, and their labels joined by "|".
struct LabelsCase {
  const char* what;
  std::string data;
  int pages;
  std::string labels;
};

template <size_t N>
void expect_labels(const LabelsCase (&cases)[N]) {
  for (const LabelsCase& c : cases) EXPECT_EQ(labels_of(c.data, c.pages), c.labels) << c.what;
}

// The order of the records matters only for two with the same first page, where the later wins.
// Blanks around numbers and styles are ignored, but a prefix loses just the one blank after its
// tag.
TEST(PageLabels, EveryStylePrefixAndStart) {
  // The number is start + page - first page, a missing start counting as 1: start 3 at page 1
  // gives 5 on page 3. Letters repeat: 26 is Z, 27 is AA, 52 is zz. Roman numerals end at 3999 and
  // letters at 100 repeats (2600 = 26 * 100); the next number is written in decimal. A start of
  // 2147483647 needs a sum wider than 32 signed bits on its second page.
  const LabelsCase cases[] = {
      {"no labels: the position", std::string(kInfo) + kBookmarks, 3, "1|2|3"},
      {"decimal", record("1", "1", nullptr, "DecimalArabicNumerals"), 3, "1|2|3"},
      {"upper roman", record("1", "1", nullptr, "UppercaseRomanNumerals"), 5, "I|II|III|IV|V"},
      {"lower roman from 8", record("1", "8", nullptr, "LowercaseRomanNumerals"), 4,
       "viii|ix|x|xi"},
      {"roman 3999 and past it", record("1", "3998", nullptr, "UppercaseRomanNumerals"), 3,
       "MMMCMXCVIII|MMMCMXCIX|4000"},
      {"upper letters past z", record("1", "25", nullptr, "UppercaseLetters"), 5, "Y|Z|AA|BB|CC"},
      {"lower letters from 52", record("1", "52", nullptr, "LowercaseLetters"), 2, "zz|aaa"},
      {"letters past a hundred z", record("1", "2600", nullptr, "LowercaseLetters"), 2,
       std::string(100, 'z') + "|2601"},
      {"no number: the prefix alone", record("1", nullptr, "Cover", "NoNumber"), 2, "Cover|Cover"},
      {"no number, no prefix: empty", record("1", nullptr, nullptr, "NoNumber"), 2, "|"},
      {"prefix and start", record("1", "3", "A-", "DecimalArabicNumerals"), 3, "A-3|A-4|A-5"},
      {"prefix byte for byte", record("1", "1", "  &#233;t&amp;\"x ", "DecimalArabicNumerals"), 1,
       "  &#233;t&amp;\"x 1"},
      {"front matter, then the book",
       record("1", nullptr, nullptr, "LowercaseRomanNumerals") +
           record("4", "1", nullptr, "DecimalArabicNumerals") +
           record("6", "1", "A-", "DecimalArabicNumerals"),
       7, "i|ii|iii|1|2|A-1|A-2"},
      {"ranges in any order",
       record("6", "1", "A-", "DecimalArabicNumerals") +
           record("1", nullptr, nullptr, "LowercaseRomanNumerals") +
           record("4", "1", nullptr, "DecimalArabicNumerals"),
       7, "i|ii|iii|1|2|A-1|A-2"},
      {"no range at page 1: the position before the first",
       record("3", "1", "B", "DecimalArabicNumerals"), 4, "1|2|B1|B2"},
      {"the same first page twice: the later wins",
       record("1", "1", nullptr, "UppercaseRomanNumerals") +
           record("1", "5", nullptr, "DecimalArabicNumerals"),
       2, "5|6"},
      {"a start past 32 bits in the sum stays exact",
       record("1", "2147483647", nullptr, "DecimalArabicNumerals"), 2, "2147483647|2147483648"},
      {"records before the bookmarks",
       std::string(kInfo) + record("1", "1", nullptr, "LowercaseRomanNumerals") + kBookmarks, 2,
       "i|ii"},
      {"records after the bookmarks and page media",
       std::string(kInfo) + kBookmarks + kMedia + record("2", "1", "p", "DecimalArabicNumerals") +
           kMedia,
       3, "1|p1|p2"},
      {"CRLF line ends",
       "PageLabelBegin\r\nPageLabelNewIndex: 2\r\nPageLabelStart: 4\r\nPageLabelPrefix: "
       "S\r\nPageLabelNumStyle: UppercaseRomanNumerals\r\n",
       3, "1|SIV|SV"},
      {"blanks around numbers and style",
       "PageLabelBegin\nPageLabelNewIndex:   2 \nPageLabelStart: 7\t\nPageLabelNumStyle:  "
       "LowercaseRomanNumerals \n",
       2, "1|vii"},
  };
  expect_labels(cases);
}

// A record without a usable first page is dropped, so the range before it goes on. A bad start or
// style keeps the range but shows positions: roman from page 1, a bad start at 3 and decimal from
// 5 give i, ii, 3, 4, 1, 2.
TEST(PageLabels, MissingOrBadFields) {
  // A missing style means no number, so the record cut before its style gives empty labels despite
  // its start of 3. A line of another kind closes a record: the start of 5 after NumberOfPages
  // belongs to a new record without a first page, and the labels stay A and B, not E and F.
  const LabelsCase cases[] = {
      {"no start: 1", record("1", nullptr, nullptr, "UppercaseRomanNumerals"), 2, "I|II"},
      {"no style: the prefix alone", record("1", "4", "Plate ", nullptr), 2, "Plate |Plate "},
      {"no first page: dropped",
       record("1", nullptr, nullptr, "LowercaseRomanNumerals") +
           record(nullptr, "1", nullptr, "DecimalArabicNumerals"),
       3, "i|ii|iii"},
      {"first page 0: dropped", record("0", "1", "X", "DecimalArabicNumerals"), 2, "1|2"},
      {"first page not a number: dropped", record("two", "1", "X", "DecimalArabicNumerals"), 2,
       "1|2"},
      {"first page with a fraction: dropped", record("1.5", "1", "X", "DecimalArabicNumerals"), 2,
       "1|2"},
      {"first page past 32 bits: dropped",
       record("1", "1", nullptr, "UppercaseLetters") +
           record("2147483648", "1", "X", "DecimalArabicNumerals"),
       2, "A|B"},
      {"bad start: its pages show their position",
       record("1", "1", nullptr, "LowercaseRomanNumerals") +
           record("3", "-2", "X", "DecimalArabicNumerals") +
           record("5", "1", nullptr, "DecimalArabicNumerals"),
       6, "i|ii|3|4|1|2"},
      {"start 0: its pages show their position", record("1", "0", "X", "DecimalArabicNumerals"), 2,
       "1|2"},
      {"unknown style: its pages show their position",
       record("1", "1", "X", "GreekLetters") + record("3", "1", nullptr, "LowercaseLetters"), 3,
       "1|2|a"},
      {"style in the wrong case", record("1", "1", nullptr, "decimalarabicnumerals"), 1, "1"},
      {"a damaged number does not stop the records after it",
       record("1", "x", nullptr, "DecimalArabicNumerals") +
           record("2", "9", nullptr, "DecimalArabicNumerals"),
       2, "1|9"},
      {"a field without a record begins one",
       "PageLabelNewIndex: 1\nPageLabelNumStyle: UppercaseLetters\n", 2, "A|B"},
      {"another line ends the record",
       "PageLabelBegin\nPageLabelNewIndex: 1\nPageLabelNumStyle: UppercaseLetters\nNumberOfPages: "
       "3\nPageLabelStart: 5\n",
       2, "A|B"},
      {"data ending after a tag",
       record("1", "1", nullptr, "UppercaseLetters") + "PageLabelStart:", 2, "A|B"},
      {"record cut before its style", "PageLabelBegin\nPageLabelNewIndex: 1\nPageLabelStart: 3", 2,
       "|"},
  };
  expect_labels(cases);
}

TEST(PageLabels, IndexSetAndPagesOutsideTheDocument) {
  PageLabels labels;
  parse_page_labels(record("1", "1", "A-", "DecimalArabicNumerals"), labels);
  // One string serves all three calls. They append, so it stays empty only if none of them adds
  // text.
  std::string out;
  append_page_label(out, labels, 0);
  EXPECT_EQ(out, "") << "the index set has no label";
  append_page_label(out, labels, -3);
  EXPECT_EQ(out, "");
  append_page_label(out, {}, 0);
  EXPECT_EQ(out, "") << "also without labels";
}

// The table is the page count, then one first:style:start:prefix group per range, sorted by first
// page. The last colon stays when the prefix is empty. N stands for no number, and P for a range
// that shows positions, as the one with the unknown style does.
TEST(PageLabels, TableForTheScript) {
  struct Case {
    const char* what;
    std::string data;
    int32_t pages;
    const char* table;
  } cases[] = {
      {"no labels", kBookmarks, 12, "12"},
      {"every style, in page order",
       record("9", "1", nullptr, "UppercaseLetters") + record("1", nullptr, nullptr, "NoNumber") +
           record("2", "3", nullptr, "LowercaseRomanNumerals") +
           record("4", "1", nullptr, "UppercaseRomanNumerals") +
           record("5", "1", nullptr, "DecimalArabicNumerals") +
           record("7", "2", nullptr, "LowercaseLetters") + record("10", "1", nullptr, "Bad"),
       12, "12 1:N:1: 2:r:3: 4:R:1: 5:D:1: 7:a:2: 9:A:1: 10:P:1:"},
      {"prefixes escaped for an attribute",
       record("1", "1", "A-\"&amp; <x>:", "DecimalArabicNumerals"), 3,
       "3 1:D:1:A%2D%22%26amp%3B%20%3Cx%3E%3A"},
  };
  for (const Case& c : cases) {
    PageLabels labels;
    parse_page_labels(c.data, labels);
    std::string out;
    // Punctuation and blanks in a prefix are percent-escaped, so A-" becomes A%2D%22. A colon or
    // blank in it therefore cannot be taken for a separator of the table.
    append_label_table(out, labels, c.pages);
    EXPECT_EQ(out, c.table) << c.what;
  }
}

}  // namespace
}  // namespace daverova
