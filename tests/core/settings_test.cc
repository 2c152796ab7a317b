/*
 * Checks the path of the settings from their sources to the printed list. Document information is
 * read with a pending key that waits for its value, command line pairs are laid over it, and both
 * store under lowered keys in one SettingsMap, so a later entry replaces an earlier one.
 * escape_title then derives esctitle from the title in the map, which is why it runs after both
 * sources. The last test goes through the whole sequence; the others take one step each.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "support/burst_data.h"
#include "support/memory_disk.h"

namespace daverova {
namespace {

std::string listing(const SettingsMap& map) {
  std::ostringstream out;
  list_settings(map, out);
  return out.str();
}

// Reads the document information of `bytes` as the file reader does: line ends folded first.
SettingsMap doc_info(std::string bytes) {
  SettingsMap map;
  // Folding has to come first, since the reader ends a text at the line feed and stores what
  // stands before it exactly.
  fold_crlf(bytes);
  read_doc_info_bytes(bytes, map);
  return map;
}

TEST(SettingsMap, OrdersKeysByUnsignedBytesShorterPrefixFirst) {
  SettingsMap map;
  // The keys go in unsorted. A blank (0x20) sorts before x (0x78), so "mod date" comes before
  // "modx". The accented key starts with 0xC3 and belongs last; compared as signed chars it would
  // be negative and come first.
  for (const char* key : {"modx", "\xC3\xA9t\xC3\xA9", "mod date", "_u", "9", " b", "mod", "z"}) {
    map[key] = "";
  }
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  const std::vector<std::string> expected = {" b",       "9",    "_u", "mod",
                                             "mod date", "modx", "z",  "\xC3\xA9t\xC3\xA9"};
  EXPECT_EQ(keys, expected);
}

TEST(LowerKey, LowersOnlyAsciiCapitals) {
  EXPECT_EQ(lower_key("Title ABC-xyz_09"), "title abc-xyz_09");
  EXPECT_EQ(lower_key("@[`{"), "@[`{") << "the bytes around A-Z and a-z stay";
  // 0xC9 is a capital E with acute in Latin-1 and 0xC3 0x89 is the same letter in UTF-8. Neither
  // is lowered; only the T between them is.
  EXPECT_EQ(lower_key("\xC3\x89T\xC9"), "\xC3\x89t\xC9") << "bytes 0x80-0xFF stay";
}

// The escape works on bytes and not on characters: an accented e gives %C3%A9 from UTF-8 and %E9
// from Latin-1. The marks - _ . ~ are escaped too, though URLs may hold them as they are. The
// title with a zero byte is built with a length, as a plain literal would end at that byte.
TEST(PercentEscape, KeepsExactlyLettersAndDigits) {
  struct Case {
    std::string title, escaped;
  } cases[] = {
      {"Fish & Chips: 2nd Ed.", "Fish%20%26%20Chips%3A%202nd%20Ed%2E"},
      {"User-Guide_v2.1~", "User%2DGuide%5Fv2%2E1%7E"},
      {"Caf\xC3\xA9", "Caf%C3%A9"},
      {"Caf\xE9", "Caf%E9"},
      {" ", "%20"},
      {"\xFF", "%FF"},
      {std::string("\0\n", 2), "%00%0A"},
      {"azAZ09", "azAZ09"},
      {"@[`{/:", "%40%5B%60%7B%2F%3A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_escape(c.title), c.escaped) << c.title;
}

TEST(EscapeTitle, DerivesEscTitleOnlyWhenATitleExists) {
  SettingsMap with_title{{"title", "A B"}, {"esctitle", "given"}};
  escape_title(with_title);
  EXPECT_EQ(with_title["esctitle"], "A%20B");

  // An empty title still counts as a title, so the esctitle given before is replaced by empty
  // text.
  SettingsMap empty_title{{"title", ""}, {"esctitle", "given"}};
  escape_title(empty_title);
  EXPECT_EQ(empty_title["esctitle"], "");

  // Without a title the given esctitle stays. Looking for the title with operator[] would add an
  // empty one and fail the comparison below.
  SettingsMap no_title{{"esctitle", "given"}};
  escape_title(no_title);
  EXPECT_EQ(no_title, (SettingsMap{{"esctitle", "given"}}));
  SettingsMap nothing;
  escape_title(nothing);
  EXPECT_TRUE(nothing.empty()) << "the presence test adds no key";
}

// A tag takes the text after one skipped character up to the line end. A value is stored only
// while a key is pending, and then both are cleared. Another word clears both and skips the rest
// of its own line alone, so an InfoBegin line does not swallow the InfoKey line after it.
TEST(ReadDocInfo, FollowsThePendingKeyStateMachine) {
  // A tag that ends the file leaves its text as it was. In the row with the dropped value no key
  // was pending at first, so "dropped" was not cleared, and the closing InfoValue: stores it under
  // k.
  struct Case {
    const char* name;
    std::string bytes;
    SettingsMap expected;
  } cases[] = {
      {"pairs are lowered and stored",
       "InfoKey: Title\nInfoValue: Guide\nInfoKey: Author\n"
       "InfoValue: Ann\n",
       {{"author", "Ann"}, {"title", "Guide"}}},
      {"empty file", "", {}},
      {"no information", "NumberOfPages: 3\nBookmarkTitle: x\n", {}},
      {"keys merge across case",
       "InfoKey: Title\nInfoValue: A\nInfoKey: TITLE\nInfoValue: B\n",
       {{"title", "B"}}},
      {"second key replaces the first", "InfoKey: A\nInfoKey: B\nInfoValue: v\n", {{"b", "v"}}},
      {"value without key dropped", "InfoValue: lost\nInfoKey: K\nInfoValue: v\n", {{"k", "v"}}},
      {"other line between key and value", "InfoKey: K\nPdfID0: abc\nInfoValue: v\n", {}},
      {"blank lines do no harm", "InfoKey: K\n\n  \n\nInfoValue: v\n", {{"k", "v"}}},
      {"empty key drops the value", "InfoKey: \nInfoValue: v\n", {}},
      {"two blanks give a leading blank", "InfoKey:  Title\nInfoValue: v\n", {{" title", "v"}}},
      {"trailing blank is part of the key", "InfoKey: Title \nInfoValue: v\n", {{"title ", "v"}}},
      {"value tag at line end takes the next line",
       "InfoKey: K\nInfoValue:\nwhole line\n",
       {{"k", "whole line"}}},
      {"key tag at line end takes the next line",
       "InfoKey:\nMy Key\nInfoValue: v\n",
       {{"my key", "v"}}},
      // The burst tool writes a line holding InfoBegin before every pair.
      {"real burst layout",
       daverova_test::kRealBurstExcerpt,
       {{"creator", "TeX"},
        {"producer", "pdfTeX-1.40.24"},
        {"title", "Rock Pools &amp; Shores &#8212; a caf&#233; guide &lt;2nd ed.&gt;"}}},
      {"one-word line with CRLF line ends",
       "InfoBegin\r\nInfoKey: Title\r\nInfoValue: T\r\nInfoBegin\r\nInfoKey: A\r\n"
       "InfoValue: v\r\n",
       {{"a", "v"}, {"title", "T"}}},
      {"one-word line between key and value drops the pair",
       "InfoKey: K\nInfoBegin\nInfoValue: v\nInfoKey: L\nInfoValue: w\n",
       {{"l", "w"}}},
      {"line of several other words", "NumberOfPages: 3\nInfoKey: K\nInfoValue: v\n", {{"k", "v"}}},
      {"one-word last line with a line feed",
       "InfoKey: K\nInfoValue: v\nInfoBegin\n",
       {{"k", "v"}}},
      {"one-word last line without a line feed",
       "InfoKey: K\nInfoValue: v\nInfoBegin",
       {{"k", "v"}}},
      {"one-word line then a blank line", "InfoBegin\n\nInfoKey: K\nInfoValue: v\n", {{"k", "v"}}},
      {"InfoBegin directly followed by the end", "InfoBegin", {}},
      {"value stored exactly",
       "InfoKey: K\nInfoValue:   sp \xC3\xA9\t\n",
       {{"k", "  sp \xC3\xA9\t"}}},
      {"empty value", "InfoKey: K\nInfoValue: \n", {{"k", ""}}},
      {"value at end of file without newline", "InfoKey: K\nInfoValue: v", {{"k", "v"}}},
      {"value tag last in file stores empty text", "InfoKey: K\nInfoValue:", {{"k", ""}}},
      {"value tag last in file reuses a dropped value",
       "InfoValue: dropped\nInfoKey: K\nInfoValue:",
       {{"k", "dropped"}}},
      {"key tag last in file keeps the pending key", "InfoKey: K\nInfoKey:", {}},
      {"tags are case sensitive", "infokey: K\ninfovalue: v\n", {}},
      {"tags need not start the line", "   InfoKey: K\n\tInfoValue: v\n", {{"k", "v"}}},
      {"settings the system uses",
       "InfoKey: Color1\nInfoValue: teal\nInfoKey: FullPdfFn\n"
       "InfoValue: x.pdf\n",
       {{"color1", "teal"}, {"fullpdffn", "x.pdf"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(doc_info(c.bytes), c.expected) << c.name;
}

TEST(ReadDocInfo, CrLfFileReadsLikeLfFile) {
  // The value tag at a line end is the sensitive spot: the one skipped character is the line feed.
  // With CRLF left unfolded it would be the carriage return, and the value would be empty instead
  // of "next line".
  const std::string lf = "InfoKey: Title\nInfoValue:\nnext line\nInfoKey: A\nInfoValue:  x\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  daverova_test::MemoryDisk disk;
  disk.put("lf.txt", lf);
  disk.put("crlf.txt", crlf);
  SettingsMap from_lf, from_crlf;
  std::ostringstream err;
  ASSERT_TRUE(read_doc_info("lf.txt", from_lf, disk, err));
  ASSERT_TRUE(read_doc_info("crlf.txt", from_crlf, disk, err));
  EXPECT_EQ(from_lf, (SettingsMap{{"a", " x"}, {"title", "next line"}}));
  EXPECT_EQ(from_crlf, from_lf);
  EXPECT_EQ(err.str(), "");
}

// A missing file, a directory and a refused file give the same message without a reason, while an
// error during reading adds the reason in brackets.
TEST(ReadDocInfo, FileThatCannotBeReadIsReportedAndLeavesTheMap) {
  daverova_test::MemoryDisk disk;
  disk.put_directory("dir.txt");
  disk.put("damaged.txt", "InfoKey: Title\nInfoValue: T\n");
  disk.entry("damaged.txt").read_error = "Input/output error";
  disk.put("refused.txt", "InfoKey: Title\nInfoValue: T\n");
  disk.entry("refused.txt").open_error = "Permission denied";
  const std::pair<const char*, const char*> cases[] = {
      {"missing.txt", "Error: Unable to open: missing.txt\n"},
      {"dir.txt", "Error: Unable to open: dir.txt\n"},
      // The message of a file that does not open stays as it is, whatever the reason.
      {"refused.txt", "Error: Unable to open: refused.txt\n"},
      {"damaged.txt", "Error: Unable to read: damaged.txt (Input/output error)\n"},
  };
  for (const auto& [name, message] : cases) {
    // The map starts with an entry, to show that a failure neither clears it nor adds to it.
    // damaged.txt holds a valid pair, so a title stored before the error would show up here.
    SettingsMap map{{"fullpdffn", "x"}};
    std::ostringstream err;
    EXPECT_FALSE(read_doc_info(name, map, disk, err)) << name;
    EXPECT_EQ(err.str(), message);
    EXPECT_EQ(map, (SettingsMap{{"fullpdffn", "x"}})) << name;
  }
}

// A name takes the next argument unless that begins with a hyphen: in -a -b x, a gets nothing and
// b gets x, and -5 cannot be a value. Only one hyphen is removed, so --title gives the key
// "-title". A lone hyphen has no name and is dropped; an empty value is kept.
TEST(ApplyCmdlineOverrides, PairsNamesWithTheirValues) {
  struct Case {
    std::vector<const char*> args;  // argv[0] first
    int first_index;
    SettingsMap expected;
  } cases[] = {
      {{"d", "-a", "-b", "x"}, 1, {{"b", "x"}}},
      {{"d", "-a", "x", "y"}, 1, {{"a", "x"}}},
      {{"d", "-A", ""}, 1, {{"a", ""}}},
      {{"d", "-a", "-5"}, 1, {}},
      {{"d", "-", "x"}, 1, {}},
      {{"d", "--title", "T"}, 1, {{"-title", "T"}}},
      {{"d", "-Color1", "Teal"}, 1, {{"color1", "Teal"}}},
      {{"d", "doc.pdf", "-x", "1"}, 2, {{"x", "1"}}},
      {{"d", "-x", "1"}, 2, {}},
      {{"d", "-t", "a", "-T", "b"}, 1, {{"t", "b"}}},
      {{"d", "-name"}, 1, {}},
  };
  for (const Case& c : cases) {
    SettingsMap map;
    // The vector has no closing null pointer as the argv of main has, so the count is the only
    // bound, also for a name that comes last.
    apply_cmdline_overrides(static_cast<int>(c.args.size()), c.args.data(), c.first_index, map);
    EXPECT_EQ(map, c.expected) << testing::PrintToString(c.args);
  }
}

TEST(ListSettings, WritesHeadingEntriesInKeyOrderAndAnEmptyLine) {
  SettingsMap map{{"fullpdffn", "doc.pdf"}};
  // The reader adds to the entries already in the map, so fullpdffn stays. The overrides start at
  // index 2, behind the program name and the PDF name.
  read_doc_info_bytes("InfoKey: Title\nInfoValue: Guide\nInfoKey: Author\nInfoValue: Ann\n", map);
  const char* args[] = {"daverova", "doc.pdf", "-Color1", "teal"};
  apply_cmdline_overrides(4, args, 2, map);
  escape_title(map);
  EXPECT_EQ(listing(map),
            "Info read from file and/or command line:\n"
            "   author = Ann\n"
            "   color1 = teal\n"
            "   esctitle = Guide\n"
            "   fullpdffn = doc.pdf\n"
            "   title = Guide\n"
            "\n");
  // An empty value leaves the blank after the equals sign, and listing a map without a title adds
  // no esctitle.
  EXPECT_EQ(listing(SettingsMap{{"fullpdffn", ""}}),
            "Info read from file and/or command line:\n   fullpdffn = \n\n");
}

}  // namespace
}  // namespace daverova
