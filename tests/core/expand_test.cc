/*
 * Checks the template expander by running short templates against a disk held in memory and
 * comparing the exact bytes of the output file, standard output and standard error. Most tests go
 * through expand(), which builds a run context, expands into out.html, closes it and returns the
 * three texts. Tests that need to change the context, reuse it across expansions or look at the
 * disk afterwards build the same setup by hand. Expected outputs end with one newline more than
 * the lines account for, because the expander adds an empty line at the end.
 */
#include "render/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "support/memory_disk.h"

namespace daverova {
namespace {

// Both messages are followed in the expected texts by the rest of the line from the variable name
// on, then a newline. This one is expected on the error stream, the mismatch message on the output
// stream.
constexpr char kUnhandled[] = "ERROR: variable not handled!\n";
constexpr char kMismatched[] = "Error: mismatched delimiters:\n";

struct Expanded {
  std::string output, out, err;
};

// Expands `tmpl` into an output held in memory; the burst data file, when given, is the
// disk's doc_data.txt.
Expanded expand(const std::string& tmpl, int32_t page, int32_t final_page,
                const SettingsMap& settings, daverova_test::MemoryDisk disk = {}) {
  std::ostringstream out, err;
  RunContext context(disk, Console{out, err});
  {
    const auto output = disk.open_output("out.html");
    // The result tells whether the output took the text, not whether the template was sound: the
    // cases with unknown names and missing delimiters pass through here and must return true as
    // well.
    EXPECT_TRUE(expand_template(tmpl, *output, page, final_page, settings, context));
    EXPECT_TRUE(output->close());
  }
  // The strings are copied out because the disk and both streams die with this call. The file must
  // exist by now, since its pointer is dereferenced unchecked.
  return {*disk.file("out.html"), out.str(), err.str()};
}

daverova_test::MemoryDisk with_data(const std::string& bytes) {
  daverova_test::MemoryDisk disk;
  disk.put("doc_data.txt", bytes);
  return disk;
}

// The title holds markup and a variable of its own, so a test that inserts it shows that values go
// in verbatim and are not expanded again.
const SettingsMap kSettings = {
    {"title", "A & <B> %%THIS%%"}, {"esctitle", "A%20%26"}, {"fullpdffn", "whole.pdf"}};

TEST(ExpandTemplate, EveryVariableInTableOrder) {
  // Page numbers are padded with zeros to four characters, sign included, and grow when longer:
  // page 0 has the previous page pg_-001, page 12345 the next page pg_12346. Neighbours are not
  // clamped to the document, and they must be computed wider than 32 bits: the page after
  // 2147483647 is pg_2147483648.
  struct Case {
    // A name matches when a known one begins it, and the remaining text up to the closing
    // delimiter is dropped: PAGE10 gives PAGE1, so "Page 3" without a 0, and "TITLE1 and more"
    // gives the title.
    const char* line;
    int32_t page, final_page;
    const char* output;  // without the line's newline
  } cases[] = {
      {"%%PREVIOUS%%|%%THIS%%|%%NEXT%%|%%FINAL%%|%%FIRST%%|%%PAGE1%%", 3, 12,
       "pg_0002|pg_0003|pg_0004|pg_0012|pg_0001|Page 3"},
      {"%%PREVIOUS%%|%%THIS%%|%%NEXT%%|%%FINAL%%|%%FIRST%%|%%PAGE1%%", 0, 0,
       "pg_-001|pg_0000|pg_0001|pg_0000|pg_0001|Page 0"},
      {"%%PREVIOUS%% %%NEXT%%", 1, 1, "pg_0000 pg_0002"},
      {"%%NEXT%% %%PAGE1%%", 12345, 12345, "pg_12346 Page 12345"},
      {"%%THIS%% %%PAGE1%% %%NEXT%%", -2147483647 - 1, 0,
       "pg_-2147483648 Page -2147483648 pg_-2147483647"},
      {"%%NEXT%% %%FINAL%%", 2147483647, 2147483647, "pg_2147483648 pg_2147483647"},
      {"See %%NEXT%% of %%FINAL%% now", 3, 12, "See pg_0004 of pg_0012 now"},
      {"%%COLOR1%% on %%COLOR2%%", 1, 1, "navy on white"},
      {"%%TITLE1%%|%%TITLE2%%|%%TITLE3%%|%%FULLPDFFN%%", 1, 1,
       "A & <B> %%THIS%%|A & <B> %%THIS%%|A%20%26|whole.pdf"},
      {"%%TITLE1X%%|%%PAGE10%%|%%NEXTPAGE%%|%%TITLE1 and more%%!", 3, 9,
       "A & <B> %%THIS%%|Page 3|pg_0004|A & <B> %%THIS%%!"},
      {"%%THIS%%%%NEXT%%", 3, 9, "pg_0003pg_0004"},
      {"no variables at all", 3, 9, "no variables at all"},
  };
  for (const Case& c : cases) {
    const Expanded e = expand(c.line, c.page, c.final_page, kSettings);
    EXPECT_EQ(e.output, std::string(c.output) + "\n\n") << c.line << " page " << c.page;
    EXPECT_EQ(e.out + e.err, "") << c.line;
  }
}

TEST(ExpandTemplate, SettingsThroughPresenceTestAndIndexAccess) {
  // For colours a key that is present counts even with an empty value; the default is for a
  // missing key.
  const Expanded empty_colours =
      expand("[%%COLOR1%%][%%COLOR2%%]", 1, 1, {{"color1", ""}, {"color2", "red"}});
  EXPECT_EQ(empty_colours.output, "[][red]\n\n") << "a present but empty colour wins";
  const Expanded nothing = expand("[%%TITLE1%%][%%TITLE2%%][%%TITLE3%%][%%FULLPDFFN%%]", 1, 1, {});
  EXPECT_EQ(nothing.output, "[][][][]\n\n");
}

TEST(ExpandTemplate, TemplateErrorsAreReportedAndExpansionGoesOn) {
  // An unknown name gives no text and is reported with the rest of the line, so the line with FOO
  // and BAR yields two reports, the first still containing the second variable. A missing closing
  // delimiter is a separate error: the text after the opening one is then kept, and a known
  // variable still gives its value first, so "x %%NEXT y" becomes "x pg_0004NEXT y". Both errors
  // can come from one place, as for "x %%FOO y". Names are case-sensitive.
  struct Case {
    const char* line;
    const char* output;
    std::string out, err;
  } cases[] = {
      {"x %%NEXT y", "x pg_0004NEXT y", std::string(kMismatched) + "NEXT y\n", ""},
      {"a%%%%b", "ab", "", std::string(kUnhandled) + "%%b\n"},
      {"ab%%%", "ab%", std::string(kMismatched) + "%\n", std::string(kUnhandled) + "%\n"},
      {"%%", "", std::string(kMismatched) + "\n", std::string(kUnhandled) + "\n"},
      {"x %%FOO y", "x FOO y", std::string(kMismatched) + "FOO y\n",
       std::string(kUnhandled) + "FOO y\n"},
      {"a%%FOO%%b%%BAR%%c", "abc", "",
       std::string(kUnhandled) + "FOO%%b%%BAR%%c\n" + kUnhandled + "BAR%%c\n"},
      {"<%%title1%% rest", "< rest", "", std::string(kUnhandled) + "title1%% rest\n"},
  };
  for (const Case& c : cases) {
    // The second line must come out as usual whatever the first one did, which shows that an error
    // ends neither the line loop nor the file.
    const Expanded e = expand(std::string(c.line) + "\nnext %%THIS%%\n", 3, 9, kSettings);
    EXPECT_EQ(e.output, std::string(c.output) + "\nnext pg_0003\n\n") << c.line;
    EXPECT_EQ(e.out, c.out) << c.line;
    EXPECT_EQ(e.err, c.err) << c.line;
  }
}

TEST(ExpandTemplate, WritesOneEmptyLineMoreThanTheTemplateHas) {
  // A last line without a newline gets one, so "A\nB" and "A\nB\n" give the same output, while an
  // empty template has no lines and yields just the closing newline. One carriage return directly
  // before a newline is dropped; others stay, so "A\r\r\n" keeps its first.
  struct Case {
    std::string tmpl, output;
  } cases[] = {
      {"", "\n"},
      {"\n", "\n\n"},
      {"A\nB\n", "A\nB\n\n"},
      {"A\nB", "A\nB\n\n"},
      {"A\r\nB\r\n", "A\nB\n\n"},
      {"A\rB\r", "A\rB\r\n\n"},
      {"A\r\r\n", "A\r\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.tmpl, 1, 1, {}).output, c.output) << testing::PrintToString(c.tmpl);
  }
}

TEST(ExpandTemplate, LongLinesAreExpandedWholeAndExpansionGoesOn) {
  // The lengths straddle 2048 and go up to a megabyte, so a line buffer of fixed size would show
  // up as a split or cut line.
  for (size_t length : {2046u, 2047u, 2048u, 5000u, 1u << 20}) {
    std::string line(length, 'x');
    line.replace(length / 2, 8, "%%THIS%%");
    line.replace(length - 8, 8, "%%NEXT%%");
    std::string expected(length, 'x');
    // The later position is replaced first: a variable has 8 characters and its value 7, so
    // replacing the middle first would shift the end by one and make length - 8 wrong.
    expected.replace(length - 8, 8, "pg_0008");
    expected.replace(length / 2, 8, "pg_0007");
    const Expanded e = expand(line + "\nafter\n", 7, 9, {});
    EXPECT_EQ(e.output, expected + "\nafter\n\n") << "length " << length;
  }
}

TEST(ExpandTemplate, ZeroBytesAreOrdinaryBytes) {
  // The length is given explicitly because a string built from the bare literal would stop at the
  // first zero byte. The input is 3 + 8 + 2 + 8 = 21 bytes; the expected output is also 21, with
  // two 7-byte values and two newlines.
  const std::string line("a\0b%%THIS%%\0c%%NEXT%%", 21);
  const Expanded e = expand(line + "\n", 4, 9, {});
  EXPECT_EQ(e.output, std::string("a\0bpg_0004\0cpg_0005\n\n", 21));
  const Expanded bad = expand(std::string("%%\0X%%\n", 7), 4, 9, {});
  EXPECT_EQ(bad.output, "\n\n");
  // The reported rest of the line must include its zero byte, so the message has to be written by
  // length too.
  EXPECT_EQ(bad.err, std::string(kUnhandled) + std::string("\0X%%\n", 5));
}

TEST(ExpandTemplate, EveryOccurrenceOfATableOfContentsGivesItsLinkStyle) {
  const std::string link = "<div class=\"li-0\"><a href=\"pg_0007.";
  const Expanded e =
      expand("[%%TOCSIDE%%][%%TOCINDEX%%]\n[%%TOCTOCINDEX%%][%%TOCSIDE%%]", 2, 9, {},
             with_data("BookmarkTitle: %%THIS%%\nBookmarkLevel: 1\nBookmarkPageNumber: 7\n"));
  // Each link starts on a new line, and level 1 gives class li-0. The page in the link is the
  // bookmark's 7, not the page 2 being expanded, and the variable in the bookmark title stays as
  // it is.
  EXPECT_EQ(e.output, "[\n" + link + "toc.side.html\" target=\"side\">%%THIS%%</a></div>][\n" +
                          link + "html\" target=\"_top\">%%THIS%%</a></div>]\n[\n" + link +
                          "toc.html\" target=\"_top\">%%THIS%%</a></div>][\n" + link +
                          "toc.side.html\" target=\"side\">%%THIS%%</a></div>]\n\n");
  EXPECT_EQ(e.out + e.err, "");

  // A defective list is reported at every occurrence.
  const Expanded twice =
      expand("%%TOCSIDE%%%%TOCSIDE%%", 1, 1, {}, with_data("BookmarkTitle: T\n"));
  // A defective list contributes nothing, leaving the line's newline and the closing one.
  EXPECT_EQ(twice.output, "\n\n");
  const std::string message =
      "Error: Unexpected matter in burst data file; expected bookmark level.\n";
  EXPECT_EQ(twice.err, message + message);

  // No data file is on the disk here; the variable disappears and the text around it is still
  // written.
  const Expanded missing = expand("a%%TOCINDEX%%b", 1, 1, {});
  EXPECT_EQ(missing.output, "ab\n\n");
  EXPECT_EQ(missing.err, "Error: unable to open burst data file: doc_data.txt\n");
}

// The label variables come after the fifteen of the original table and no name of it begins
// them: every text that matched an entry before matches the same one now.
TEST(ExpandTemplate, PageLabelsAndTheLabelTable) {
  // Two label ranges: pages 1 and 2 are numbered in lowercase roman, pages from 3 on in decimal
  // with a prefix. Page 4 is the second of its range, hence A-2. Page 0 lies before the first
  // range and gets an empty label.
  const std::string data =
      "InfoBegin\nInfoKey: Title\nInfoValue: T\nPageLabelBegin\nPageLabelNewIndex: 1\n"
      "PageLabelStart: 1\nPageLabelNumStyle: LowercaseRomanNumerals\nPageLabelBegin\n"
      "PageLabelNewIndex: 3\nPageLabelStart: 1\nPageLabelPrefix: A-\n"
      "PageLabelNumStyle: DecimalArabicNumerals\n";
  struct Case {
    const char* line;
    int32_t page, final_page;
    const char* output;
    const char* err;
  } cases[] = {
      {"[%%LABEL%%]", 2, 9, "[ii]", ""},
      {"[%%LABEL%%] of %%PAGE1%%", 4, 9, "[A-2] of Page 4", ""},
      {"[%%LABEL%%]", 0, 0, "[]", ""},
      {"%%LABELS are prefixed%%|%%PAGELABELSX%%", 1, 9, "i|9 1:r:1: 3:D:1:A%2D", ""},
      {"%%PAGELABELS%%", 0, 0, "9 1:r:1: 3:D:1:A%2D", ""},
      {"%%PAGE1%% %%PAGE1LABEL%%", 3, 9, "Page 3 Page 3", ""},
      {"%%LABE%%", 3, 9, "", "ERROR: variable not handled!\nLABE%%\n"},
      {"%%label%%", 3, 9, "", "ERROR: variable not handled!\nlabel%%\n"},
      {"%%PAGELABEL%%", 3, 9, "", "ERROR: variable not handled!\nPAGELABEL%%\n"},
  };
  for (const Case& c : cases) {
    daverova_test::MemoryDisk disk = with_data(data);
    std::ostringstream out, err;
    RunContext context(disk, Console{out, err});
    // The label table starts with this count, not with final_page: the case with final page 0
    // still prints 9. After it comes each range as index, style, start and prefix, with the
    // prefix's hyphen escaped as %2D. expand() does not set the count, so this test builds its own
    // context.
    context.page_count = 9;
    {
      const auto output = disk.open_output("out.html");
      EXPECT_TRUE(expand_template(c.line, *output, c.page, c.final_page, kSettings, context));
      EXPECT_TRUE(output->close());
    }
    EXPECT_EQ(*disk.file("out.html"), std::string(c.output) + "\n\n") << c.line;
    EXPECT_EQ(err.str(), c.err) << c.line;
    EXPECT_EQ(out.str(), "") << c.line;
  }

  // Without labels each page is labelled with its position.
  EXPECT_EQ(expand("%%LABEL%%", 12, 20, {}, with_data("InfoBegin\n")).output, "12\n\n");
  EXPECT_EQ(expand("%%LABEL%%|%%PAGELABELS%%", 3, 9, {}).output, "3|0\n\n")
      << "a missing data file gives no labels and no message";
}

// The labels are read once per run, at the first label variable: templates without one read
// the data file no more often than before, so old skins run exactly as they did.
TEST(ExpandTemplate, LabelsAreReadOnceAndOnlyWhenUsed) {
  daverova_test::MemoryDisk disk =
      with_data("PageLabelBegin\nPageLabelNewIndex: 1\nPageLabelNumStyle: UppercaseLetters\n");
  std::ostringstream out, err;
  RunContext context(disk, Console{out, err});
  // Counts the data file's reads in the disk's log so far, so the values below are running totals.
  const auto reads = [&disk] {
    return std::count(disk.log().begin(), disk.log().end(), "read doc_data.txt");
  };
  // Every run shares one context, which is what lets labels read in one expansion serve the next.
  const auto run = [&](const std::string& tmpl, int32_t page) {
    const auto output = disk.open_output("out.html");
    EXPECT_TRUE(expand_template(tmpl, *output, page, 9, {}, context));
    EXPECT_TRUE(output->close());
    return *disk.file("out.html");
  };
  // The two spaces surround the missing title, which is empty.
  EXPECT_EQ(run("%%THIS%% %%PAGE1%% %%TITLE1%% %%COLOR1%%", 2), "pg_0002 Page 2  navy\n\n");
  EXPECT_EQ(reads(), 0);
  EXPECT_EQ(run("%%LABEL%% %%LABEL%%", 2), "B B\n\n");
  EXPECT_EQ(run("%%LABEL%%", 3), "C\n\n");
  // Three label variables in two expansions have cost a single read.
  EXPECT_EQ(reads(), 1);
}

// Each occurrence shows the data file as it is then, whether the disk watches it or not: a
// reused table that missed a change would show an older title.
TEST(ExpandTemplate, EveryOccurrenceShowsTheDataFileAsItIsThen) {
  // A disk on which the data file changes right after each read of it.
  class ChangingDisk : public daverova_test::MemoryDisk {
   public:
    ReadStatus read_whole_file(const std::string& name, std::string& bytes,
                               std::string* err) override {
      const ReadStatus status = MemoryDisk::read_whole_file(name, bytes, err);
      // The new version is stored after the bytes were fetched, so a read returns the current
      // version and the next read sees the following one.
      if (name == "doc_data.txt") put(name, data(++version_));
      return status;
    }
    static std::string data(int version) {
      return "BookmarkTitle: v" + std::to_string(version) +
             "\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n";
    }

   private:
    // Has to agree with the version first put on the disk: the increment comes before use, so the
    // first read leaves v2 behind.
    int version_ = 1;
  };
  for (const bool watchable : {false, true}) {
    ChangingDisk disk;
    disk.set_watchable(watchable);
    disk.put("doc_data.txt", ChangingDisk::data(1));
    std::ostringstream out, err;
    RunContext context(disk, Console{out, err});
    const auto output = disk.open_output("out.html");
    EXPECT_TRUE(
        expand_template("%%TOCINDEX%%|%%TOCINDEX%%\n%%TOCINDEX%%", *output, 1, 1, {}, context));
    EXPECT_TRUE(output->close());
    const std::string link = "\n<div class=\"li-0\"><a href=\"pg_0001.html\" target=\"_top\">";
    // Three occurrences need three reads. Any reuse of an earlier table would repeat a version
    // number, on the same line or on the next.
    EXPECT_EQ(*disk.file("out.html"),
              link + "v1</a></div>|" + link + "v2</a></div>\n" + link + "v3</a></div>\n\n")
        << (watchable ? "watched" : "unwatched");
  }
}

// The colours fall back to their defaults; the other settings are empty when missing.
TEST(ExpandTemplate, MissingSettingsGiveTheDefaultColoursAndNothingElse) {
  const SettingsMap settings = {{"color2", "red"}};
  const Expanded e =
      expand("%%TITLE1%%%%TITLE3%%%%FULLPDFFN%%%%COLOR1%%%%COLOR2%%", 1, 1, settings);
  EXPECT_EQ(e.output, "navyred\n\n");
}

TEST(ExpandTemplate, StopsOnceTheOutputHasFailed) {
  daverova_test::MemoryDisk disk;
  disk.entry("out.html").writes_fail = true;
  std::ostringstream out, err;
  RunContext context(disk, Console{out, err});
  const auto output = disk.open_output("out.html");
  // The first line is large enough to be handed over before the second is expanded.
  const std::string tmpl = std::string(3 << 20, 'x') + "\n%%FOO%%\n%%TOCSIDE%%\n";
  EXPECT_FALSE(expand_template(tmpl, *output, 1, 1, {}, context));
  EXPECT_FALSE(output->close());
  EXPECT_EQ(err.str(), "") << "no line is expanded after the write that failed";
  EXPECT_EQ(disk.log(), (std::vector<std::string>{"write out.html", "close out.html"}));
}

// Small files are handed to the output whole, in one write; a large one in blocks, so that
// the text held at once stays bounded however large the output grows.
TEST(ExpandTemplate, HandsSmallFilesOverWholeAndLargeOnesInBlocks) {
  // Records the size of every write besides the text, so the tests can see how the output was
  // divided. It accepts everything, so expansion never stops early.
  class CountingOutput : public OutputFile {
   public:
    bool write(std::string_view bytes) override {
      sizes.push_back(bytes.size());
      text.append(bytes);
      return true;
    }
    bool close() override { return true; }
    std::vector<size_t> sizes;
    std::string text;
  };
  daverova_test::MemoryDisk disk = with_data("BookmarkTitle: " + std::string(1000, 't') +
                                             "\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n");
  std::ostringstream out, err;
  RunContext context(disk, Console{out, err});

  CountingOutput small;
  ASSERT_TRUE(expand_template("a %%THIS%%\nb\n%%TOCSIDE%%\n", small, 1, 1, {}, context));
  EXPECT_EQ(small.sizes.size(), 1u);

  std::string tmpl;
  // All the links stand on one line, so blocks must be handed over within a line and not just
  // between lines.
  for (int i = 0; i < 20000; ++i) tmpl += "%%TOCSIDE%%";
  CountingOutput large;
  ASSERT_TRUE(expand_template(tmpl + "\n", large, 1, 1, {}, context));
  // Each link is 1000 title bytes and 75 bytes of markup; 20000 of them make 21,500,000 bytes, a
  // little over 20 MiB (20,971,520). Without the markup the total would fall short, so a shorter
  // title or fewer links would break this check.
  EXPECT_GT(large.text.size(), 20u << 20);
  EXPECT_GT(large.sizes.size(), 10u);
  for (size_t size : large.sizes) EXPECT_LT(size, 2u << 20);
}

}  // namespace
}  // namespace daverova
