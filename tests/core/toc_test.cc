/*
 * Checks the HTML table of contents built from a burst data file against exact expected strings:
 * nesting, link styles, defective records and the limits on levels. A test hands the bytes of a
 * data file to build, which puts them on an in-memory disk, runs build_toc_html and returns the
 * text and the messages apart. Both are compared, so a case pins what was written before a defect
 * as well as how it was reported. Expected links come from TocLink, while the list markup around
 * them is spelled out in each test, since its line breaks are part of the result.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "render/toc_html.h"
#include "render/toc_reuse.h"
#include "support/burst_data.h"
#include "support/memory_disk.h"

namespace daverova {
namespace {

// Expected when the word after the title line is not the level tag, and also when the file ends
// there.
constexpr char kLevelMessage[] =
    "Error: Unexpected matter in burst data file; expected bookmark level.\n";
// Expected whenever the level tag is present but no 32-bit number can be read after it: for "two"
// and 2147483648 as well as at the end of the file.
constexpr char kEndMessage[] = "Error: Unexpected end of burst data file.\n";
// Concerns the page-number tag only; a tag followed by an unreadable number gives no message.
constexpr char kPageMessage[] =
    "Error: Unexpected matter in burst data file; expected bookmark page number.\n";
// For a level that is read as a number but lies beyond 1000 in either direction.
constexpr char kRangeMessage[] = "Error: Bookmark level out of range in burst data file.\n";

using daverova_test::TocLink;

std::string record(const std::string& title, const std::string& level, const std::string& page) {
  return daverova_test::BookmarkRecord(title, level, page);
}

// A link element in the side style.
std::string side(int level_minus_one, const std::string& page, const std::string& title) {
  // The argument is one less than the level, so the one is added back: side(1, ...) is the link of
  // a level 2 bookmark. The page is passed already padded, which keeps the page-name format part
  // of the expectation.
  return TocLink(level_minus_one + 1, "pg_" + page, "toc.side.", "side", title);
}

struct Built {
  std::string text, err;
};

// The table of `bytes` as the expander gets it: read from a data file, line ends folded.
Built build(const std::string& bytes, std::string prefix = "toc.side.",
            std::string target = "side") {
  daverova_test::MemoryDisk disk;
  disk.put("doc_data.txt", bytes);
  // New for each call, like the disk, so that no table kept from an earlier case can answer for
  // this one.
  TocReuse reuse;
  Built built;
  std::ostringstream err;
  build_toc_html(built.text, "doc_data.txt", prefix, target, disk, reuse, err);
  built.err = err.str();
  return built;
}

// The levels 1, 2, 2, 1 open a list, add a sibling and close the list again. The information and
// page-media lines around them must leave no trace in the table.
const std::string kWorkedExample = "InfoKey: Title\nInfoValue: Guide\nNumberOfPages: 5\n" +
                                   record("Introduction", "1", "1") + record("Scope", "2", "2") +
                                   record("Terms", "2", "3") + record("Usage", "1", "5") +
                                   "PageMediaBegin\nPageMediaNumber: 1\n";

TEST(BuildToc, WorkedExampleInEveryLinkStyle) {
  struct Style {
    const char* prefix;
    const char* target;
  } styles[] = {{"toc.side.", "side"}, {"", "_top"}, {"toc.", "_top"}};
  for (const Style& s : styles) {
    auto link = [&](int cls, const char* page, const char* title) {
      return TocLink(cls + 1, std::string("pg_") + page, s.prefix, s.target, title);
    };
    // Usage returns to level 1, so the inner list closes before it and nothing is left to close at
    // the end.
    const std::string expected =
        "\n" + link(0, "0001", "Introduction") + "\n<ul><li>" + link(1, "0002", "Scope") +
        "</li>\n<li>" + link(1, "0003", "Terms") + "</li></ul>\n\n" + link(0, "0005", "Usage");
    const Built built = build(kWorkedExample, s.prefix, s.target);
    EXPECT_EQ(built.text, expected) << "prefix " << s.prefix;
    EXPECT_EQ(built.err, "");
  }
}

// The layout the burst tool writes: a marker line before every information pair and every
// bookmark, the identifiers, the page count and one page-media group per page.
TEST(BuildToc, ReadsTheRealBurstLayout) {
  const std::string bytes = daverova_test::kRealBurstExcerpt;
  const Built built = build(bytes);
  EXPECT_EQ(built.text, "\n" + side(0, "0007", "Preface") + "\n" +
                            side(0, "0008", "1 Tides and zones") + "\n<ul><li>" +
                            side(1, "0009", "1.1 Caf&#233;s &amp; piers") + "</li></ul>");
  EXPECT_EQ(built.err, "");
}

// The depth starts at 1. Each level deeper writes a line break, <ul> and <li>, so a first bookmark
// at level 3 opens two lists; each level back writes </li></ul> and a line break, so going from 2
// to -1 writes three. A bookmark at level 1 then starts with a line break, one at another level
// that opened no list with </li>, a line break and <li>. At the end, open lists close without line
// breaks, and a depth of 1 or less closes nothing.
TEST(BuildToc, NestingRulesForEveryLevel) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"no bookmarks", "InfoKey: Title\nInfoValue: x\n", ""},
      {"empty file", "", ""},
      {"first bookmark at level 3", record("A", "3", "1"),
       "\n<ul><li>\n<ul><li>" + side(2, "0001", "A") + "</li></ul></li></ul>"},
      {"jump from 1 to 3 and back",
       record("A", "1", "1") + record("B", "3", "2") + record("C", "1", "3"),
       "\n" + side(0, "0001", "A") + "\n<ul><li>\n<ul><li>" + side(2, "0002", "B") +
           "</li></ul>\n</li></ul>\n\n" + side(0, "0003", "C")},
      {"level 0 after level 1, then level 1",
       record("A", "1", "1") + record("Z", "0", "2") + record("B", "1", "3"),
       "\n" + side(0, "0001", "A") + "</li></ul>\n</li>\n<li>" + side(-1, "0002", "Z") +
           "\n<ul><li>" + side(0, "0003", "B")},
      {"negative level after level 2", record("A", "2", "1") + record("N", "-1", "2"),
       "\n<ul><li>" + side(1, "0001", "A") + "</li></ul>\n</li></ul>\n</li></ul>\n</li>\n<li>" +
           side(-2, "0002", "N")},
      {"page numbers use the page-name format",
       record("A", "1", "12345") + record("B", "1", "0") + record("C", "1", "-1"),
       "\n" + side(0, "12345", "A") + "\n" + side(0, "0000", "B") + "\n" + side(0, "-001", "C")},
      {"titles are copied byte for byte", record("<b>&\"\xC3\xA9</b>", "1", "1"),
       "\n" + side(0, "0001", "<b>&\"\xC3\xA9</b>")},
      {"two blanks give a leading blank",
       "BookmarkTitle:  T\nBookmarkLevel: 1\n"
       "BookmarkPageNumber: 1\n",
       "\n" + side(0, "0001", " T")},
      {"empty title", "BookmarkTitle: \nBookmarkLevel: 1\nBookmarkPageNumber: 1\n",
       "\n" + side(0, "0001", "")},
      {"tags share lines", "BookmarkTitle: T\nBookmarkLevel: 2 BookmarkPageNumber: 4",
       "\n<ul><li>" + side(1, "0004", "T") + "</li></ul>"},
      {"a glued tag is no match", "BookmarkTitle:X\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n", ""},
      {"carriage returns before line feeds are line ends",
       "BookmarkTitle: T\r\nBookmarkLevel: 1\r\nBookmarkPageNumber: 2\r\n",
       "\n" + side(0, "0002", "T")},
  };
  for (const Case& c : cases) {
    const Built built = build(c.bytes);
    EXPECT_EQ(built.text, c.text) << c.name;
    // Holds for the glued tag too: "BookmarkTitle:X" is a single word that differs from the tag,
    // so no record starts and nothing is reported.
    EXPECT_EQ(built.err, "") << c.name;
  }
}

// Reading stops at the first defect, but the bookmarks before it stay. An unreadable page number
// is the milder case: its bookmark is still written, with page 1 and no message, yet record D
// after it does not appear.
TEST(BuildToc, DefectsEndTheListWithTheirMessageAndCloseIt) {
  const std::string good = record("A", "1", "1") + record("B", "2", "2");
  const std::string good_text =
      "\n" + side(0, "0001", "A") + "\n<ul><li>" + side(1, "0002", "B") + "</li></ul>";
  // When the title tag ends its line, the line end counts as the one separator, so the level line
  // is taken as the title and the level tag is then missed. With "2abc" the level reads as 2 and
  // the rest stands where the page-number tag is due.
  struct Case {
    const char* name;
    std::string tail;  // what follows the two good records
    std::string err;
    std::string extra;  // text after the good bookmarks, before the lists close
  } cases[] = {
      {"level tag missing", "BookmarkTitle: C\nBookmarkPageNumber: 3\n", kLevelMessage, ""},
      {"file ends after the title line", "BookmarkTitle: C\n", kLevelMessage, ""},
      {"level not a number", "BookmarkTitle: C\nBookmarkLevel: two\n", kEndMessage, ""},
      {"file ends after the level tag", "BookmarkTitle: C\nBookmarkLevel:", kEndMessage, ""},
      {"level outside 32 bits", "BookmarkTitle: C\nBookmarkLevel: 2147483648\n", kEndMessage, ""},
      {"file ends after the level", "BookmarkTitle: C\nBookmarkLevel: 1\n", kPageMessage, ""},
      {"text glued to the level", "BookmarkTitle: C\nBookmarkLevel: 2abc\nBookmarkPageNumber: 3\n",
       kPageMessage, ""},
      {"title tag ends its line", "BookmarkTitle:\nBookmarkLevel: 1\nBookmarkPageNumber: 3\n",
       kLevelMessage, ""},
      {"page number not a number",
       "BookmarkTitle: C\nBookmarkLevel: 2\nBookmarkPageNumber: x\n" + record("D", "1", "9"), "",
       "</li>\n<li>" + side(1, "0001", "C")},
      {"file ends after the page-number tag",
       "BookmarkTitle: C\nBookmarkLevel: 2\n"
       "BookmarkPageNumber:",
       "", "</li>\n<li>" + side(1, "0001", "C")},
      {"file ends right after a title tag", "BookmarkTitle:", "", ""},
      {"file ends right after its separator", "BookmarkTitle: ", "", ""},
      {"level above the bound", "BookmarkTitle: C\nBookmarkLevel: 1001\nBookmarkPageNumber: 3\n",
       kRangeMessage, ""},
      {"level below the bound", "BookmarkTitle: C\nBookmarkLevel: -1001\nBookmarkPageNumber: 3\n",
       kRangeMessage, ""},
      {"smallest level", "BookmarkTitle: C\nBookmarkLevel: -2147483648\nBookmarkPageNumber: 3\n",
       kRangeMessage, ""},
  };
  for (const Case& c : cases) {
    const Built built = build(good + c.tail);
    // The lists of the good records (depth 2) close after whatever was written.
    std::string expected = good_text;
    // Both good records and the extra bookmarks end at level 2, so exactly one closing </li></ul>
    // ends the text, and the extra text goes right before it.
    expected.insert(expected.size() - std::string("</li></ul>").size(), c.extra);
    EXPECT_EQ(built.text, expected) << c.name;
    EXPECT_EQ(built.err, c.err) << c.name;
  }
}

// The title tag is recognised in the middle of a line as well. "here" becomes the title,
// "InfoKey:" stands where the level tag is due, and the good record after it is not reached.
TEST(BuildToc, InformationValueHoldingTheTitleTagStartsARecord) {
  const Built built = build("InfoKey: Note\nInfoValue: see BookmarkTitle: here\nInfoKey: X\n" +
                            record("A", "1", "1"));
  EXPECT_EQ(built.text, "");
  EXPECT_EQ(built.err, kLevelMessage);
}

// Levels 1000 and -1000 are the last ones accepted; 1001 and -1001 are refused in the defect cases
// above.
TEST(BuildToc, LevelBoundsAreAccepted) {
  std::string nested_open;
  // From depth 1 to level 1000 takes 999 lists.
  for (int i = 0; i < 999; ++i) nested_open += "\n<ul><li>";
  std::string closes;
  for (int i = 0; i < 999; ++i) closes += "</li></ul>";
  const Built deep = build(record("Deep", "1000", "1"));
  EXPECT_EQ(deep.text, nested_open + side(999, "0001", "Deep") + closes);
  EXPECT_EQ(deep.err, "");

  std::string shallow_close;
  // From depth 1 down to level -1000 takes 1001 steps, although no list was opened before.
  for (int i = 0; i < 1001; ++i) shallow_close += "</li></ul>\n";
  const Built low = build(record("Low", "-1000", "1"));
  EXPECT_EQ(low.text, shallow_close + "</li>\n<li>" + side(-1001, "0001", "Low"));
  EXPECT_EQ(low.err, "");
}

}  // namespace
}  // namespace daverova
