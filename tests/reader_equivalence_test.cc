// The buffer-based readers must give what a straightforward reader built on formatted stream
// extraction gives. These references are written the obvious way, slow but clear, and both are
// run on many generated burst data files.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "render/format.h"
#include "render/toc.h"
#include "settings/burst_reader.h"
#include "settings/settings.h"

namespace daverova {
namespace {

// Reads a text field: one character discarded, then the rest of the line.
void reference_text(std::istream& in, std::string& content) {
  // The one character dropped may itself be the line end, and then the next line is the text:
  // "InfoKey:\nTitle" gives the key "Title". At the end of the input get() fails and the content
  // keeps its former value.
  in.get();
  if (in) std::getline(in, content);
}

// A value is stored under the last key read, in the form lower_key gives it, and a later pair with
// the same key replaces the earlier one. Storing clears the key, so a second InfoValue without a
// new InfoKey is dropped.
SettingsMap reference_doc_info(const std::string& bytes) {
  std::istringstream in(bytes);
  SettingsMap map;
  std::string key, value, word;
  while (in) {
    // Extraction skips leading white space but needs white space after the tag: "InfoKey:Title" is
    // one word, matches neither tag and is treated as some other line.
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
      // A line of another kind between key and value breaks the pair: "InfoKey: Title",
      // "InfoBegin", "InfoValue: x" stores nothing.
      key.clear();
      value.clear();
    }
  }
  return map;
}

// Reads through a wider type so that a number past 32 bits is seen and refused, not wrapped. On
// failure the caller's default stays in place. "3abc" gives 3 and leaves "abc" in the stream.
bool reference_int(std::istream& in, int32_t& value) {
  long long wide = 0;
  if (!(in >> wide) || wide < INT32_MIN || wide > INT32_MAX) {
    // Puts a range failure in the same state as unreadable text, so the caller's loop stops after
    // 2147483648 just as it does after "x".
    in.setstate(std::ios::failbit);
    return false;
  }
  value = static_cast<int32_t>(wide);
  return true;
}

// Each turn of the loop reads one title, level and page, then adds the nesting text and the entry.
// A defect adds one word to err and leaves the loop, but the lists already open are still closed
// at the end.
std::string reference_toc(const std::string& bytes, std::string& err) {
  std::istringstream in(bytes);
  std::string text, word;
  int32_t depth = 1;
  while (in) {
    std::string tag, title;
    int32_t level = 1, page = 1;
    // Running out of input here is the normal end: the failed stream makes the check after the
    // title leave the loop without a message.
    while (in >> word && word != "BookmarkTitle:") {
    }
    reference_text(in, title);
    if (!in) break;
    in >> tag;
    // The number is read before the tag is judged, yet a wrong tag is reported first: "Title x"
    // gives "level", not "end".
    const bool level_read = reference_int(in, level);
    if (tag != "BookmarkLevel:") {
      err += "level\n";
      break;
    }
    if (!level_read) {
      err += "end\n";
      break;
    }
    if (level < -1000 || level > 1000) {
      err += "range\n";
      break;
    }
    in >> tag;
    // The result is ignored on purpose of the comparison: an unreadable page leaves page at 1, the
    // entry is still added, and the failed stream then ends the loop.
    reference_int(in, page);
    if (tag != "BookmarkPageNumber:") {
      err += "page\n";
      break;
    }
    // Going deeper opens one list for each level skipped, so a step from 1 to 3 adds the opening
    // text twice and no separator.
    if (level > depth) {
      while (level > depth) {
        text += "\n<ul><li>";
        ++depth;
      }
    } else {
      // From depth 3 to level 2 this closes one list, then the separator starts a new item. An
      // equal level adds the separator alone. Levels below 1 take depth below 1 too.
      while (level < depth) {
        text += "</li></ul>\n";
        --depth;
      }
      text += level == 1 ? "\n" : "</li>\n<li>";
    }
    text += "[" + std::to_string(level) + "," + page_name(page) + "," + title + "]";
  }
  while (depth > 1) {
    text += "</li></ul>";
    --depth;
  }
  return text;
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
  // Serves for levels and page numbers alike: both bounds of the level range, one past each, and a
  // number too large for 32 bits.
  static const char* const kLevels[] = {"1",    "2",     "3",     "4", "0",  "-1",         "1000",
                                        "1001", "-1000", "-1001", "x", "+2", "99999999999"};
  // Repeated entries weight the draw: a single space comes up three times in seven. The empty one
  // glues the tag to its text.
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
    // Three in ten units are info pairs, five in ten are bookmark records and two in ten are loose
    // pieces.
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
  // Half of the files get one to three edits. The check for an empty text must come before size()
  // - 1, which would wrap around.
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

// The real builder's text with each link element reduced to [level,page,title] and its
// messages reduced to one word, so both sides compare in the same terms.
std::string normalized_toc(const std::string& bytes, std::string& err) {
  std::string text;
  std::ostringstream messages;
  build_toc_from_bytes(text, bytes, "P.", "T", messages);
  std::string out;
  size_t pos = 0;
  // Text between links is copied unchanged, the tail after the last link included, so the nesting
  // texts are compared byte for byte.
  const std::string open = "<div class=\"li-";
  for (;;) {
    const size_t start = text.find(open, pos);
    out += text.substr(pos, start == std::string::npos ? std::string::npos : start - pos);
    if (start == std::string::npos) break;
    const size_t quote = text.find('"', start + open.size());
    // The class number is one less than the level: "li-0" stands for level 1.
    const int level = std::stoi(text.substr(start + open.size(), quote - start - open.size())) + 1;
    const size_t href = text.find("href=\"", quote) + 6;
    // The prefix "P." given to the builder marks where the page name ends. The generated titles
    // hold no quote or angle bracket, so these searches cannot stop inside one.
    const size_t dot = text.find(".P.html", href);
    const size_t title = text.find("\">", dot) + 2;
    const size_t end = text.find("</a></div>", title);
    out += "[" + std::to_string(level) + "," + text.substr(href, dot - href) + "," +
           text.substr(title, end - title) + "]";
    pos = end + 10;
  }
  std::istringstream lines(messages.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("expected bookmark level") != std::string::npos) err += "level\n";
    if (line.find("Unexpected end") != std::string::npos) err += "end\n";
    if (line.find("out of range") != std::string::npos) err += "range\n";
    if (line.find("expected bookmark page number") != std::string::npos) err += "page\n";
  }
  return out;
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
  // Without this floor the comparison could pass on files that give two empty maps.
  EXPECT_GT(with_entries, 5000) << "the generated files must exercise the reader";
}

TEST(ReaderEquivalence, TocMatchesTheStreamReader) {
  std::mt19937 rng(7);
  int with_bookmarks = 0, with_messages = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = random_burst(rng);
    fold_crlf(bytes);
    std::string fast_err, reference_err;
    const std::string fast = normalized_toc(bytes, fast_err);
    const std::string reference = reference_toc(bytes, reference_err);
    // Compares with == and prints 400 characters at most, since one step from level 1 to 1000
    // alone adds 999 opening texts of 9 characters.
    ASSERT_TRUE(fast == reference) << "input " << testing::PrintToString(bytes) << "\nbuilt "
                                   << testing::PrintToString(fast.substr(0, 400)) << "\nexpected "
                                   << testing::PrintToString(reference.substr(0, 400));
    ASSERT_EQ(fast_err, reference_err) << testing::PrintToString(bytes);
    with_bookmarks += fast.find('[') != std::string::npos;
    with_messages += !fast_err.empty();
  }
  EXPECT_GT(with_bookmarks, 3000) << "the generated files must hold bookmarks";
  EXPECT_GT(with_messages, 5000) << "the generated files must hold defects";
}

}  // namespace
}  // namespace daverova
