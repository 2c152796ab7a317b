// Hostile inputs for a whole run of the real binary, under an address-space limit: each
// completes, loses nothing, and keeps its memory within a small multiple of the largest
// line or file it must hold. The inputs are made at test time in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/burst_data.h"
#include "support/files.h"
#include "support/plan.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/tree.h"

namespace daverova_test {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1 << 20;
// What the program needs before any input: code, libraries, stream buffers.
constexpr uint64_t kBaseMemory = 64 * kMiB;

std::string link(int level, int64_t page, const std::string& prefix, const std::string& target,
                 const std::string& title) {
  return TocLink(level, PageName(page), prefix, target, title);
}

std::string bookmark(const std::string& title, const std::string& level, int64_t page) {
  return BookmarkRecord(title, level, std::to_string(page));
}

std::string repeat(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Bytes that look like ordinary text: printable, no line feed and no '%', so that they
// never make a delimiter.
std::string filler(size_t size, uint32_t seed) {
  std::string text(size, ' ');
  for (char& c : text) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(' ' + (seed >> 16) % 95);
    if (c == '%') c = '#';
  }
  return text;
}

std::string percent_escaped(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z')) {
      escaped.push_back(c);
    } else {
      escaped += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return escaped;
}

// Where half a million small files are written and removed again: a memory file system
// when one with room to spare is mounted, since a disk makes removing them slow.
fs::path many_files_base() {
  std::error_code error;
  const fs::space_info space = fs::space("/dev/shm", error);
  if (!error && space.available > 8ull << 30) return "/dev/shm";
  return fs::temp_directory_path();
}

class HostileTest : public ::testing::Test {
 protected:
  explicit HostileTest(const fs::path& base = fs::temp_directory_path()) : dir_(base) {}

  fs::path work() const { return dir_.path(); }

  // A site of `pages` page files and every template; those not given in `templates` hold
  // one plain line.
  void make_site(int pages, const std::string& doc_data,
                 const std::map<std::string, std::string>& templates) {
    Nodes nodes = Site(pages, {}, {}, doc_data);
    for (Node& node : nodes) {
      if (node.path.compare(0, 10, "templates/") != 0) continue;
      const std::string stem = node.path.substr(10, node.path.rfind(".html") == std::string::npos
                                                        ? std::string::npos
                                                        : node.path.rfind(".html") - 10);
      const auto given = templates.find(stem);
      node.content = given == templates.end() ? std::string("plain\n") : given->second;
    }
    LayOut(work(), nodes);
  }

  // Runs the program with at most `memory` bytes of address space and reports its peak.
  Outcome run_bounded(uint64_t memory) {
    RunOptions options;
    options.limits.address_space = memory;
    const Outcome run = run_daverova(work(), {}, options);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::cout << "[ peak RSS ] " << test->name() << ": " << run.peak_rss_kb / 1024 << " MiB (limit "
              << memory / kMiB << " MiB)" << std::endl;
    RecordProperty("peak_rss_kb", std::to_string(run.peak_rss_kb));
    EXPECT_EQ(run.signal, 0);
    return run;
  }

  std::string output(const std::string& name) const { return read_file(work() / name); }

  // Checks a run that must complete quietly and leave `expected` in `name`; a large text is
  // compared without printing it.
  void expect_written(const Outcome& run, const std::string& name, const std::string& expected) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string written = output(name);
    EXPECT_EQ(written.size(), expected.size()) << name;
    EXPECT_TRUE(written == expected) << name;
  }

 private:
  TempDir dir_;
};

// The expansion of a template that holds `text` on a line of its own.
std::string alone(const std::string& text) { return text + "\n\n"; }

TEST_F(HostileTest, BurstDataFileOfAHundredMegabytes) {
  const std::string title = filler(10 * kMiB, 1);
  const std::string subject = filler(5 * kMiB, 2);
  std::string data =
      "InfoKey: Title\nInfoValue: " + title + "\nInfoKey: Subject\nInfoValue: " + subject + "\n";
  std::string toc;
  for (int i = 0; i < 10000; ++i) {
    const int level = i % 2 + 1;
    data += bookmark("Part " + std::to_string(i), std::to_string(level), i + 1);
    toc += (level == 2 ? "\n<ul><li>"
            : i == 0   ? "\n"
                       : "</li></ul>\n\n") +
           link(level, i + 1, "toc.side.", "side", "Part " + std::to_string(i));
  }
  toc += "</li></ul>";
  for (int64_t n = 0; data.size() < 100 * kMiB; ++n) {
    data += "PageMediaBegin\nPageMediaNumber: " + std::to_string(n) +
            "\nPageMediaRotation: 0\nPageMediaDimensions: 612 792\n";
  }
  make_site(1, data, {{"index", "<h1>%%TITLE1%%</h1>\n"}, {"toc", "%%TOCSIDE%%\n"}});

  const Outcome run = run_bounded(4 * data.size() + kBaseMemory);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string expected_out = kBanner + "Info read from file and/or command line:\n" +
                                   "   esctitle = " + percent_escaped(title) +
                                   "\n   fullpdffn = \n   subject = " + subject +
                                   "\n   title = " + title + "\n\nNumber of PDF page counted: 1\n";
  EXPECT_EQ(run.out.size(), expected_out.size());
  EXPECT_TRUE(run.out == expected_out);
  EXPECT_TRUE(output("index.html") == alone("<h1>" + title + "</h1>"));
  EXPECT_TRUE(output("toc.html") == alone(toc));
  EXPECT_EQ(output("toc.html").size(), toc.size() + 2);
}

TEST_F(HostileTest, AMillionBookmarks) {
  // Levels 1, 2, 3, 2 over and over: every kind of nesting step, a million times.
  constexpr int kLevels[] = {1, 2, 3, 2};
  std::string data = "InfoKey: Title\nInfoValue: Many\n";
  std::string toc;
  for (int i = 0; i < 1000000; ++i) {
    const int level = kLevels[i % 4];
    const std::string title = "B" + std::to_string(i) + " <&>";
    data += bookmark(title, std::to_string(level), i + 1);
    static const char* const kBefore[] = {"</li></ul>\n\n", "\n<ul><li>", "\n<ul><li>",
                                          "</li></ul>\n</li>\n<li>"};
    toc += (i == 0 ? "\n" : kBefore[i % 4]) + link(level, i + 1, "toc.", "_top", title);
  }
  toc += "</li></ul>";
  make_site(1, data, {{"index.toc", "%%TOCTOCINDEX%%\n"}});

  const Outcome run = run_bounded(4 * std::max(data.size(), toc.size()) + kBaseMemory);
  expect_written(run, "index.toc.html", alone(toc));
}

TEST_F(HostileTest, BookmarkLevelsAtAndPastTheBounds) {
  const std::string kRange = "Error: Bookmark level out of range in burst data file.\n";
  struct Case {
    const char* name;
    std::vector<std::string> levels;  ///< One bookmark each, on pages 1, 2, ...
    std::string toc;
    std::string err;
  };
  const Case cases[] = {
      {"both bounds, then one past the upper",
       {"1000", "-1000", "1", "1001", "1"},
       repeat("\n<ul><li>", 999) + link(1000, 1, "", "_top", "t0") + repeat("</li></ul>\n", 2000) +
           "</li>\n<li>" + link(-1000, 2, "", "_top", "t1") + repeat("\n<ul><li>", 1001) +
           link(1, 3, "", "_top", "t2"),
       kRange},
      {"one past the lower bound first", {"-1001", "1"}, "", kRange},
      {"largest 32-bit level",
       {"2", "2147483647"},
       "\n<ul><li>" + link(2, 1, "", "_top", "t0") + "</li></ul>",
       kRange},
      {"smallest 32-bit level", {"-2147483648"}, "", kRange},
      {"past 32 bits",
       {"1", "2147483648"},
       "\n" + link(1, 1, "", "_top", "t0"),
       "Error: Unexpected end of burst data file.\n"},
      {"twenty digits",
       {"-99999999999999999999"},
       "",
       "Error: Unexpected end of burst data file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data;
    for (size_t i = 0; i < c.levels.size(); ++i) {
      data += bookmark("t" + std::to_string(i), c.levels[i], static_cast<int64_t>(i) + 1);
    }
    make_site(1, data, {{"index", "%%TOCINDEX%%\n"}});
    const Outcome run = run_bounded(kBaseMemory);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(output("index.html"), alone(c.toc));
  }
}

// Regression: levels that swing between the bounds make each bookmark add some 20 KB of
// nesting texts, so a small file gives a table of contents far larger than the memory
// allowed. The run used to die of an uncaught allocation failure; now it reports it.
TEST_F(HostileTest, TableOfContentsLargerThanMemoryEndsTheRunWithAMessage) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += bookmark("swing", i % 2 == 0 ? "1000" : "-1000", 1);
  make_site(2, data, {{"page", "before\n%%TOCINDEX%%\n"}});

  const Outcome run = run_bounded(4 * data.size() + kBaseMemory);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Out of memory.\n");
  // The first output is complete; the second, where memory ran out, was not put in place,
  // and nothing was written after it.
  EXPECT_EQ(output("pg_0001.toc.html"), "plain\n\n");
  const std::vector<std::string> names = list_dir(work());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return name.find(".html") != name.npos; }),
            1);
}

TEST_F(HostileTest, NestingAThousandDeep) {
  std::string data;
  std::string toc = "\n";
  int page = 0;
  for (int level = 1; level <= 1000; ++level) {
    data += bookmark("down " + std::to_string(level), std::to_string(level), ++page);
    if (level > 1) toc += "\n<ul><li>";
    toc += link(level, page, "toc.side.", "side", "down " + std::to_string(level));
  }
  for (int level = 999; level >= 1; --level) {
    data += bookmark("up " + std::to_string(level), std::to_string(level), ++page);
    toc += std::string("</li></ul>\n") + (level == 1 ? "\n" : "</li>\n<li>") +
           link(level, page, "toc.side.", "side", "up " + std::to_string(level));
  }
  // Down again and stop at the bottom: the closing texts climb out of all the lists.
  for (int level = 2; level <= 1000; ++level) {
    data += bookmark("again", std::to_string(level), ++page);
    toc += "\n<ul><li>" + link(level, page, "toc.side.", "side", "again");
  }
  toc += repeat("</li></ul>", 999);
  make_site(1, data, {{"page.toc.side", "%%TOCSIDE%%\n%%TOCSIDE%%\n"}});

  const Outcome run = run_bounded(kBaseMemory);
  expect_written(run, "pg_0001.toc.side.html", toc + "\n" + toc + "\n\n");
}

TEST_F(HostileTest, TemplateLineOfFiftyMegabytes) {
  // One line: text with a variable every kilobyte or so, no line feed anywhere.
  std::string line;
  std::string expected;
  const std::string title = "T&<itle>";
  for (uint32_t i = 0; line.size() < 50 * kMiB; ++i) {
    const std::string text = filler(1000 + i % 61, i);
    line += text;
    expected += text;
    switch (i % 4) {
      case 0:
        line += "%%THIS%%";
        expected += "pg_0001";
        break;
      case 1:
        line += "%%NEXT and more%%";
        expected += "pg_0002";
        break;
      case 2:
        line += "%%TITLE1%%";
        expected += title;
        break;
      default:
        line += "%%PAGE1%%";
        expected += "Page 1";
    }
  }
  make_site(1, "InfoKey: Title\nInfoValue: " + title + "\n", {{"page", line + "\nend\n"}});

  const Outcome run = run_bounded(4 * line.size() + kBaseMemory);
  expect_written(run, "pg_0001.html", expected + "\nend\n\n");
}

// Regression: each unrecognised variable is reported with the rest of its line. A long
// line full of them made the reports grow with the square of its length: this line of
// 2 MB gave about 20 GB on standard error. The file-size limit stops such a run early.
TEST_F(HostileTest, LongLineOfUnrecognisedVariablesGivesBoundedReports) {
  constexpr size_t kShown = 2047;  // Most of the rest of the line that one report shows.
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "%%BAD" + std::to_string(i) + "%%" + filler(100, i);
  make_site(1, "", {{"page", line + "\n"}});
  std::string err;
  for (size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 2)) {
    err += "ERROR: variable not handled!\n" + line.substr(at + 2, kShown) + "\n";
    at = line.find("%%", at + 2);  // The closing delimiter.
  }
  const uint64_t kFileLimit = 256 * kMiB;
  ASSERT_LT(err.size(), kFileLimit);

  RunOptions options;
  options.limits = {4 * line.size() + kBaseMemory, kFileLimit};
  const Outcome run = run_daverova(work(), {}, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.size(), err.size());
  EXPECT_TRUE(run.err == err);
  std::string kept;
  for (size_t at = 0; at < line.size();) {
    const size_t open = line.find("%%", at);
    kept += line.substr(at, open - at);
    if (open == std::string::npos) break;
    at = line.find("%%", open + 2) + 2;
  }
  EXPECT_TRUE(output("pg_0001.html") == kept + "\n\n");
}

TEST_F(HostileTest, TemplateOfAHundredThousandVariables) {
  const std::string data =
      "InfoKey: Title\nInfoValue: A&B <x>\nInfoKey: Color1\nInfoValue: teal\n" +
      bookmark("One", "1", 1) + bookmark("Two", "2", 2) + bookmark("Three", "1", 3);
  const auto toc = [](const std::string& prefix, const std::string& target) {
    return "\n" + link(1, 1, prefix, target, "One") + "\n<ul><li>" +
           link(2, 2, prefix, target, "Two") + "</li></ul>\n\n" +
           link(1, 3, prefix, target, "Three");
  };
  struct Variable {
    const char* name;
    std::string text;  ///< On page 2 of 3.
  };
  const Variable variables[] = {
      {"PREVIOUS", "pg_0001"},
      {"THIS", "pg_0002"},
      {"NEXT", "pg_0003"},
      {"FINAL", "pg_0003"},
      {"FIRST", "pg_0001"},
      {"PAGE1", "Page 2"},
      {"COLOR1", "teal"},
      {"COLOR2", "white"},
      {"TITLE1", "A&B <x>"},
      {"TITLE2x", "A&B <x>"},
      {"TITLE3", "A%26B%20%3Cx%3E"},
      {"FULLPDFFN", ""},
      {"TOCSIDE", toc("toc.side.", "side")},
      {"TOCINDEX", toc("", "_top")},
      {"TOCTOCINDEX", toc("toc.", "_top")},
  };
  std::string tmpl;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    const Variable& variable = variables[i % std::size(variables)];
    tmpl += std::string("%%") + variable.name + "%%,";
    expected += variable.text + ",";
    if (i % 100 == 99) {
      tmpl += "\n";
      expected += "\n";
    }
  }
  make_site(3, data, {{"page", tmpl}});

  const Outcome run = run_bounded(kBaseMemory);
  expect_written(run, "pg_0002.html", expected + "\n");
}

// A template line that holds a table of contents twenty thousand times makes an output far
// larger than memory: it is handed to the file as it is composed, so memory follows the
// inputs, not the output.
TEST_F(HostileTest, ALineThatMultipliesATableOfContentsKeepsMemoryBounded) {
  std::string data = "InfoBegin\nInfoKey: Title\nInfoValue: Many\n";
  std::string toc;
  for (int i = 0; i < 100; ++i) {
    const std::string title = "Section " + std::to_string(i) + " &amp; more";
    data += bookmark(title, "1", i + 1);
    toc += "\n" + link(1, i + 1, "toc.side.", "side", title);
  }
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "%%TOCSIDE%%";
  make_site(1, data, {{"toc", line + "\n"}});
  const uint64_t output_size = 20000 * toc.size() + 2;
  ASSERT_GT(output_size, 100 * kMiB);

  const Outcome run = run_bounded(kBaseMemory + 4 * (line.size() + data.size() + toc.size()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string written = output("toc.html");
  ASSERT_EQ(written.size(), output_size);
  for (size_t at = 0; at < output_size - 2; at += toc.size()) {
    if (written.compare(at, toc.size(), toc) != 0) {
      ADD_FAILURE() << "the table of contents at byte " << at << " differs";
      break;
    }
  }
  EXPECT_EQ(written.substr(output_size - 2), "\n\n");
}

class ManyFilesTest : public HostileTest {
 protected:
  ManyFilesTest() : HostileTest(many_files_base()) {}
};

TEST_F(ManyFilesTest, AHundredThousandPageFiles) {
  constexpr int kPages = 100000;
  std::map<std::string, std::string> templates;
  for (const std::string& stem : kPageStems) {
    templates[stem] = stem + " %%PREVIOUS%% %%THIS%% %%NEXT%% %%FINAL%%\n";
  }
  for (const std::string& stem : kIndexStems) {
    templates[stem] = stem + " %%PREVIOUS%% %%THIS%% %%NEXT%% %%FINAL%%\n";
  }
  make_site(kPages, "", templates);

  const Outcome run = run_bounded(kBaseMemory);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kBanner + "Info read from file and/or command line:\n   fullpdffn = \n\n" +
                         "Number of PDF page counted: 100000\n");

  size_t checked = 0;
  size_t wrong = 0;
  const std::string final_name = PageName(kPages);
  for (int page = 1; page <= kPages; ++page) {
    const std::string name = PageName(page);
    const std::string header = page == 1 ? ".first" : page == kPages ? ".final" : "";
    const std::pair<std::string, std::string> variants[] = {{".toc", "page.toc"},
                                                            {"", "page"},
                                                            {".toc.side", "page.toc.side"},
                                                            {".toc.head", "page.toc.head" + header},
                                                            {".head", "page.head" + header}};
    for (const auto& [suffix, stem] : variants) {
      const std::string expected = stem + " " + PageName(page - 1) + " " + name + " " +
                                   PageName(page + 1) + " " + final_name + "\n\n";
      ++checked;
      if (output(name + suffix + ".html") != expected && ++wrong <= 5) {
        ADD_FAILURE() << name + suffix + ".html";
      }
    }
  }
  EXPECT_EQ(checked, 5u * kPages);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(output("index.html"), "index pg_-001 pg_0000 pg_0001 pg_0000\n\n");
  // 100,000 page files, 500,000 page outputs, nine index files, the data, the templates and
  // the lock file.
  size_t entries = 0;
  for (auto it = fs::directory_iterator(work()); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_TRUE(fs::is_regular_file(work() / ".daverova.lock"));
  EXPECT_EQ(entries, 6u * kPages + 9 + 3);
}

}  // namespace
}  // namespace daverova_test
