// The buffer-based readers must read what a straightforward reader built on formatted stream
// extraction reads: the same settings, and the same bookmark records ending with the same
// defect. The references are written the obvious way, slow but clear, and both are run on
// many generated burst data files. How the records nest into HTML is checked by the tables
// of the table-of-contents tests, not here.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "common/data_file.h"
#include "render/bookmarks.h"
#include "settings/settings.h"

namespace daverova {
namespace {

// Reads a text field: one character discarded, then the rest of the line.
void reference_text(std::istream& in, std::string& content) {
  in.get();
  if (in) std::getline(in, content);
}

SettingsMap reference_doc_info(const std::string& bytes) {
  std::istringstream in(bytes);
  SettingsMap map;
  std::string key, value, word;
  while (in) {
    if (!(in >> word)) break;
    if (word == "InfoKey:") {
      reference_text(in, key);
    } else if (word == "InfoValue:") {
      reference_text(in, value);
      if (!key.empty()) {
        map[lower_key(key)] = value;
        key.clear();
        value.clear();
      }
    } else {
      // The rest of this line only, its line end included.
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      key.clear();
      value.clear();
    }
  }
  return map;
}

bool reference_int(std::istream& in, int32_t& value) {
  long long wide = 0;
  if (!(in >> wide) || wide < INT32_MIN || wide > INT32_MAX) {
    in.setstate(std::ios::failbit);
    return false;
  }
  value = static_cast<int32_t>(wide);
  return true;
}

// The bookmark records, one "[level,page,title]" each, then the word of the defect that
// ended the list, if any.
std::string reference_bookmarks(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string records, word;
  while (in) {
    std::string tag, title;
    int32_t level = 1, page = 1;
    while (in >> word && word != "BookmarkTitle:") {
    }
    reference_text(in, title);
    if (!in) break;
    in >> tag;
    const bool level_read = reference_int(in, level);
    if (tag != "BookmarkLevel:") return records + "level";
    if (!level_read) return records + "end";
    if (level < -1000 || level > 1000) return records + "range";
    in >> tag;
    reference_int(in, page);
    if (tag != "BookmarkPageNumber:") return records + "page";
    records += "[" + std::to_string(level) + "," + std::to_string(page) + "," + title + "]";
  }
  return records;
}

// A burst data file made of mostly well-formed pairs and records, then damaged a little.
std::string random_burst(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "InfoKey:",
      "InfoValue:",
      "BookmarkTitle:",
      "BookmarkLevel:",
      "BookmarkPageNumber:",
      "InfoBegin",
      "Title",
      "1",
      "-1",
      "2147483648",
      "-",
      "3abc",
      " ",
      "  ",
      "\t",
      "\n",
      "\r\n",
      "\r",
      "\v",
      "",
  };
  static const char* const kLevels[] = {"1",    "2",     "3",     "4", "0",  "-1",         "1000",
                                        "1001", "-1000", "-1001", "x", "+2", "99999999999"};
  static const char* const kSeparators[] = {" ", " ", " ", "  ", "\n", "\t", ""};
  static const char* const kLineEnds[] = {"\n", "\n", "\n", "\r\n", "", "\n\n"};
  auto any = [&](auto& table) {
    return std::string(table[std::uniform_int_distribution<size_t>(0, std::size(table) - 1)(rng)]);
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  std::string bytes;
  for (int units = std::uniform_int_distribution<int>(0, 8)(rng); units > 0; --units) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind < 3) {
      bytes += "InfoKey:" + any(kSeparators) + (chance(50) ? "Title" : "Key") + any(kLineEnds);
      bytes += "InfoValue:" + any(kSeparators) + "v " + any(kPieces) + any(kLineEnds);
    } else if (kind < 8) {
      if (chance(30)) bytes += "BookmarkBegin" + any(kLineEnds);
      bytes += "BookmarkTitle:" + any(kSeparators) + "T" + any(kPieces) + any(kLineEnds);
      bytes += "BookmarkLevel:" + any(kSeparators) + any(kLevels) + any(kLineEnds);
      bytes += "BookmarkPageNumber:" + any(kSeparators) + any(kLevels) + any(kLineEnds);
    } else {
      bytes += any(kPieces) + any(kSeparators) + any(kPieces) + any(kLineEnds);
    }
  }
  for (int cuts = chance(50) ? std::uniform_int_distribution<int>(1, 3)(rng) : 0;
       cuts > 0 && !bytes.empty(); --cuts) {
    const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
    if (chance(50)) {
      bytes.erase(at, std::uniform_int_distribution<size_t>(1, 6)(rng));
    } else {
      bytes.insert(at, any(kPieces));
    }
  }
  return bytes;
}

// The records that parse_bookmarks reads, in the terms of reference_bookmarks.
std::string parsed_bookmarks(const std::string& bytes) {
  Outline outline;
  parse_bookmarks(bytes, outline);
  std::string records;
  for (const Bookmark& bookmark : outline.bookmarks) {
    records += "[" + std::to_string(bookmark.level) + "," + std::to_string(bookmark.page) + "," +
               std::string(bookmark.title) + "]";
  }
  if (outline.message == nullptr) return records;
  const std::string message = outline.message;
  if (message.find("expected bookmark level") != std::string::npos) return records + "level";
  if (message.find("Unexpected end") != std::string::npos) return records + "end";
  if (message.find("out of range") != std::string::npos) return records + "range";
  if (message.find("expected bookmark page number") != std::string::npos) return records + "page";
  return records + "?";
}

TEST(ReaderEquivalence, DocInfoMatchesTheStreamReader) {
  std::mt19937 rng(20261222);
  int with_entries = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = random_burst(rng);
    fold_crlf(bytes);
    SettingsMap fast;
    read_doc_info_bytes(bytes, fast);
    ASSERT_EQ(fast, reference_doc_info(bytes)) << testing::PrintToString(bytes);
    with_entries += !fast.empty();
  }
  EXPECT_GT(with_entries, 5000) << "the generated files must exercise the reader";
}

TEST(ReaderEquivalence, BookmarksMatchTheStreamReader) {
  std::mt19937 rng(7);
  int with_bookmarks = 0, with_messages = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = random_burst(rng);
    fold_crlf(bytes);
    const std::string parsed = parsed_bookmarks(bytes);
    ASSERT_EQ(parsed, reference_bookmarks(bytes)) << "input " << testing::PrintToString(bytes);
    with_bookmarks += parsed.find('[') != std::string::npos;
    with_messages += !parsed.empty() && parsed.back() != ']';
  }
  EXPECT_GT(with_bookmarks, 3000) << "the generated files must hold bookmarks";
  EXPECT_GT(with_messages, 5000) << "the generated files must hold defects";
}

}  // namespace
}  // namespace daverova
