// The burst data file as daverova reads it, on PDFs of pdflatex with hyperref: apostrophes
// and quotes written as &apos; and &quot;, a record's tag word inside an information value
// and a title written with its colon as &#58; (so that daverova reads the same settings and
// contents as without the word), an outline deeper than the 1,000 levels daverova reads
// (written at 1,000, the chapters after it kept), and the note for a PDF without a title.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "burst/burst_tools.h"
#include "common/data_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

// Every template of daverova's output plan, each a line of its own name; the contents in
// toc.html.
void write_templates(const fs::path& site) {
  fs::create_directory(site / "templates");
  for (const char* stem :
       {"page", "page.toc", "page.toc.side", "page.toc.head", "page.head", "page.toc.head.first",
        "page.toc.head.final", "page.head.first", "page.head.final", "index", "index.body",
        "index.head", "index.toc", "index.toc.body", "index.toc.head", "toc.logo"}) {
    write_file(site / "templates" / (std::string(stem) + ".html"), std::string(stem) + "\n");
  }
  write_file(site / "templates" / "script.include", "script\n");
  write_file(site / "templates" / "toc.html", "%%TOCINDEX%%\n");
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(BurstDataFileTest, EscapesAsDaverovaReadsThem) {
  TempDir dir;
  const fs::path site = dir.path() / "site";
  const ToolRun burst = run_burst(dir.path(), {fixture("escapes.pdf").string(), "site"});
  EXPECT_EQ(burst.status, 0);
  EXPECT_EQ(burst.err, "Warning: 2 bookmark(s) of " + fixture("escapes.pdf").string() +
                           " lie deeper than 1000 levels; each is listed at level 1000.\n");
  const std::string doc_data = read_file(site / "doc_data.txt");
  std::vector<Record> info;
  std::vector<Record> bookmarks;
  for (Record& record : parse_records(doc_data)) {
    if (record.kind == "Info") info.push_back(record);
    if (record.kind == "Bookmark") bookmarks.push_back(record);
  }
  const auto value_of = [&](const std::string& key) {
    for (const Record& record : info) {
      if (record["InfoKey"] == key) return record["InfoValue"];
    }
    return std::string("<none>");
  };
  EXPECT_EQ(value_of("Author"), "Ann O&apos;Neil");
  EXPECT_EQ(value_of("Title"), "The &quot;Tide&quot; Tables");
  EXPECT_EQ(value_of("Subject"), "Re: BookmarkTitle&#58; the list; InfoKey&#58; x");
  EXPECT_EQ(unescape(value_of("Subject")), "Re: BookmarkTitle: the list; InfoKey: x");
  // Ann's chapter, the 1,002 deep ones, then the two chapters after them.
  ASSERT_EQ(bookmarks.size(), 1005U);
  EXPECT_EQ(bookmarks[0]["BookmarkTitle"], "Ann&apos;s &quot;quoted&quot; chapter");
  EXPECT_EQ(bookmarks[1000]["BookmarkLevel"], "1000");
  EXPECT_EQ(bookmarks[1001]["BookmarkLevel"], "1000");
  EXPECT_EQ(bookmarks[1002]["BookmarkLevel"], "1000");
  EXPECT_EQ(bookmarks[1002]["BookmarkTitle"], "Deep 1002");
  EXPECT_EQ(bookmarks[1003]["BookmarkTitle"], "Second");
  EXPECT_EQ(bookmarks[1003]["BookmarkLevel"], "1");
  EXPECT_EQ(bookmarks[1004]["BookmarkTitle"], "Third BookmarkTitle&#58; inside");
  EXPECT_EQ(bookmarks[1004]["BookmarkPageNumber"], "3");

  // daverova takes every bookmark and the settings, with no message; what a browser shows
  // of them is the text of the PDF.
  write_templates(site);
  const ToolRun daverova = run_tool(site, {DAVEROVA_BINARY, "escapes.pdf"});
  EXPECT_EQ(daverova.status, 0);
  EXPECT_EQ(daverova.err, "");
  EXPECT_NE(daverova.out.find("\n   subject = Re: BookmarkTitle&#58; the list; InfoKey&#58; x\n"),
            std::string::npos)
      << daverova.out;
  EXPECT_NE(daverova.out.find("\n   title = The &quot;Tide&quot; Tables\n"), std::string::npos);
  const std::string toc = read_file(site / "toc.html");
  EXPECT_EQ(count_of(toc, "<a href="), 1005U);
  EXPECT_NE(daverova::decode_references(toc).find(
                "<a href=\"pg_0003.html\" target=\"_top\">Third BookmarkTitle: inside</a>"),
            std::string::npos);
  EXPECT_NE(daverova::decode_references(toc).find(">Ann's \"quoted\" chapter</a>"),
            std::string::npos);

  // The fault this prevents: with the tag word written as it is, daverova takes the subject
  // for a bookmark and loses the whole table of contents.
  std::string raw = doc_data;
  for (size_t at = raw.find("&#58;"); at != std::string::npos; at = raw.find("&#58;", at)) {
    raw.replace(at, 5, ":");
  }
  write_file(site / "doc_data.txt", raw);
  const ToolRun misread = run_tool(site, {DAVEROVA_BINARY, "escapes.pdf"});
  EXPECT_EQ(misread.status, 0);
  EXPECT_NE(
      misread.err.find("Error: Unexpected matter in burst data file; expected bookmark level."),
      std::string::npos);
  EXPECT_EQ(count_of(read_file(site / "toc.html"), "<a href="), 0U);
}

TEST(BurstDataFileTest, NoTitleGetsANote) {
  TempDir dir;
  fs::create_directory(dir.path() / "books");
  fs::copy_file(fixture("untitled.pdf"), dir.path() / "books" / "untitled.pdf");
  const ToolRun run = run_burst(dir.path(), {"books/untitled.pdf", "site"});
  EXPECT_EQ(run.status, 0);
  // The file's name, as daverova takes the link to the full PDF beside the pages.
  EXPECT_EQ(run.err,
            "Note: untitled.pdf has no title; give one with: daverova untitled.pdf -title "
            "\"...\"\n");
  EXPECT_TRUE(fs::exists(dir.path() / "site" / "doc_data.txt"));
  // A PDF with a title gets none.
  const ToolRun titled = run_burst(dir.path(), {fixture("manual.pdf").string(), "manual"});
  EXPECT_EQ(titled.status, 0);
  EXPECT_EQ(titled.err, "");
}

// A program that runs the burst gives its own way to set a title through the environment:
// the note shows it; empty, when the title is given already, no note; anything that is not
// one printable line of at most 4,096 bytes is left aside for daverova's.
TEST(BurstDataFileTest, TheNoTitleNoteShowsTheCallersCommand) {
  const std::string own =
      "Note: untitled.pdf has no title; give one with: daverova untitled.pdf "
      "-title \"...\"\n";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {"none", {}, own},
      {"the site's",
       {"DAVEROVA_TITLE_HINT=daverova-site books/untitled.pdf web --title \"...\""},
       "Note: untitled.pdf has no title; give one with: daverova-site books/untitled.pdf web "
       "--title \"...\"\n"},
      {"empty", {"DAVEROVA_TITLE_HINT="}, ""},
      {"a control character", {"DAVEROVA_TITLE_HINT=two\nlines"}, own},
      {"too long", {"DAVEROVA_TITLE_HINT=" + std::string(4097, 'x')}, own},
      {"at the bound",
       {"DAVEROVA_TITLE_HINT=" + std::string(4096, 'x')},
       "Note: untitled.pdf has no title; give one with: " + std::string(4096, 'x') + "\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.env = c.env;
    const ToolRun run = run_program(
        dir.path(), {DAVEROVA_BURST_BINARY, fixture("untitled.pdf").string(), "out"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
  }
  // daverova-site gives its command as the user typed the book and the site, or nothing
  // when its --title gives the title.
  fs::create_directory(dir.path() / "books");
  fs::copy_file(fixture("untitled.pdf"), dir.path() / "books" / "untitled.pdf");
  const ToolRun site = run_tool(dir.path(), {DAVEROVA_SITE_BINARY, "books/untitled.pdf", "web"});
  EXPECT_EQ(site.status, 0) << site.err;
  EXPECT_EQ(site.err,
            "Note: untitled.pdf has no title; give one with: daverova-site books/untitled.pdf web "
            "--title \"...\"\n");
  const ToolRun titled = run_tool(
      dir.path(), {DAVEROVA_SITE_BINARY, "--title", "A book", "books/untitled.pdf", "titled"});
  EXPECT_EQ(titled.status, 0) << titled.err;
  EXPECT_EQ(titled.err, "");
}

}  // namespace
}  // namespace daverova_test
