// The index files are JSON that is a script as well: every text a page or a title gives goes
// out as a JSON string that any engine reads, whatever bytes it held.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "index/index_writer.h"
#include "index/words.h"

namespace daverova {
namespace {

// The text file of one page holding `text`, and the description with one bookmark titled
// `text` at that page.
std::map<std::string, std::string> IndexOfOnePage(const std::string& text) {
  PageText page;
  page.read = true;
  page.text = text;
  std::map<std::string, std::string> files;
  for (const IndexFile& file : build_index({page}, {{1, 1, text}}, FoldTable::builtin())) {
    files[file.name] = file.bytes;
  }
  return files;
}

TEST(IndexJson, EveryTextGoesOutAsAStringThatAnyEngineReads) {
  // In the text file, a letter of two bytes (U+0080 to U+07FF, the range of the codes) has
  // U+0080 before it; the title in the description has none.
  const struct {
    const char* what;
    std::string text;
    std::string json;
    std::string title;
  } cases[] = {
      {"quotes and backslashes", "a \"b\" \\c", "\"a \\\"b\\\" \\\\c\"", ""},
      {"control bytes", "a\x01 b\x1f c\x7f", "\"a\\u0001 b\\u001f c\x7f\"", ""},
      {"the line separator", "a\xe2\x80\xa8z", "\"a\\u2028z\"", ""},
      {"the paragraph separator", "a\xe2\x80\xa9z", "\"a\\u2029z\"", ""},
      {"letters of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8a",
       "\"\xc2\x80\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8a\"",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8a\""},
      {"a byte that starts nothing", "a\x80z", "\"a\\ufffdz\"", ""},
      {"a sequence cut short", "a\xe2\x82z", "\"a\\ufffd\\ufffdz\"", ""},
      {"an overlong sequence", "a\xe0\x80\xafz", "\"a\\ufffd\\ufffd\\ufffdz\"", ""},
      {"a surrogate", "a\xed\xa0\x80z", "\"a\\ufffd\\ufffd\\ufffdz\"", ""},
      {"past U+10FFFF", "a\xf4\x90\x80\x80z", "\"a\\ufffd\\ufffd\\ufffd\\ufffdz\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto files = IndexOfOnePage(c.text);
    ASSERT_EQ(files.count("search/t/pg_0001.js"), 1u);
    EXPECT_EQ(files.at("search/t/pg_0001.js"),
              "daverovaIndex({\"kind\":\"text\",\"first\":1,\"texts\":[" + c.json + "]});\n");
    const std::string& meta = files.at("search/meta.js");
    EXPECT_NE(meta.find("\"marks\":[[1,1," + (c.title.empty() ? c.json : c.title) + "]]"),
              std::string::npos)
        << meta.substr(0, 200);
  }
}

}  // namespace
}  // namespace daverova
