// The burst data file's one definition: every case of data_file_cases.tsv written by the
// burst's escaping, decoded back, and read by daverova's readers (settings, bookmarks, page
// labels) as one value, title or prefix and nothing more.
#include "common/data_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"
#include "render/bookmarks.h"
#include "settings/page_labels.h"
#include "settings/settings.h"
#include "support/files.h"

namespace daverova {
namespace {

// \t, \n and \\ of the table as the characters.
std::string unescape_column(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      const char next = text[++at];
      out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next);
    } else {
      out.push_back(text[at]);
    }
  }
  return out;
}

std::vector<char32_t> code_points(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp = 0;
    const size_t length = decode_utf8(utf8, at, cp);
    EXPECT_GT(length, 0U) << "not UTF-8: " << utf8;
    out.push_back(cp);
    at += length == 0 ? 1 : length;
  }
  return out;
}

TEST(DataFileTest, EveryCaseOfTheSharedTable) {
  const std::vector<daverova_test::TableCase> cases =
      daverova_test::read_case_table(DAVEROVA_DATA_FILE_CASES);
  for (const daverova_test::TableCase& row : cases) {
    SCOPED_TRACE("data_file_cases.tsv:" + std::to_string(row.line));
    ASSERT_EQ(row.columns.size(), 2U);
    const std::string text = unescape_column(row.columns[0]);
    const std::string& expected = row.columns[1];

    std::string written;
    append_escaped(written, code_points(text));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(decode_references(written), text);

    // One value, one title, one prefix: nothing of the text is read as a record.
    const std::string data = "InfoBegin\nInfoKey: Subject\nInfoValue: " + written +
                             "\nInfoBegin\nInfoKey: Title\nInfoValue: A book\n"
                             "BookmarkBegin\nBookmarkTitle: " +
                             written +
                             "\nBookmarkLevel: 1\nBookmarkPageNumber: 2\n"
                             "BookmarkBegin\nBookmarkTitle: Next\nBookmarkLevel: 2\n"
                             "BookmarkPageNumber: 3\n"
                             "PageLabelBegin\nPageLabelNewIndex: 1\nPageLabelPrefix: " +
                             written + "\nPageLabelNumStyle: NoNumber\n";
    SettingsMap settings;
    read_doc_info_bytes(data, settings);
    EXPECT_EQ(settings.size(), 2U);
    EXPECT_EQ(settings["subject"], written);
    EXPECT_EQ(settings["title"], "A book");
    Outline outline;
    parse_bookmarks(data, outline);
    EXPECT_EQ(outline.message, nullptr);
    ASSERT_EQ(outline.bookmarks.size(), 2U);
    EXPECT_EQ(outline.bookmarks[0].title, written);
    EXPECT_EQ(outline.bookmarks[0].page, 2);
    EXPECT_EQ(outline.bookmarks[1].title, "Next");
    PageLabels labels;
    parse_page_labels(data, labels);
    ASSERT_EQ(labels.size(), 1U);
    std::string label;
    append_page_label(label, labels, 1);
    EXPECT_EQ(label, written);
  }
  EXPECT_GE(cases.size(), 20U);
}

// A tag word written as it is: the fault the escaping prevents, shown on daverova's reader.
TEST(DataFileTest, ATagWordWrittenAsItIsLosesTheContents) {
  const std::string data =
      "InfoBegin\nInfoKey: Subject\nInfoValue: Re: BookmarkTitle: the list\n"
      "BookmarkBegin\nBookmarkTitle: One\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n";
  Outline outline;
  parse_bookmarks(data, outline);
  EXPECT_TRUE(outline.bookmarks.empty());
  EXPECT_NE(outline.message, nullptr);
}

TEST(DataFileTest, ReferencesDecoded) {
  EXPECT_EQ(decode_references("&amp;&lt;&gt;&quot;&apos;&#58;&#x2014;&#233;"),
            "&<>\"':\xE2\x80\x94\xC3\xA9");
  // What is no reference stays as it is.
  EXPECT_EQ(decode_references("a & b &bogus; &#; &#x; &"), "a & b &bogus; &#; &#x; &");
  // Digits that name no character read as U+FFFD, as in a browser.
  EXPECT_EQ(decode_references("&#xD800;&#0;"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace daverova
