// File-system faults met by a whole run of the real binary: each ends the run with its
// message and exit status 1, keeps the files written before it and writes nothing after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "run_binary.h"

namespace daverova::testing {
namespace {
namespace fs = std::filesystem;

// The title holds nothing that needs escaping, so listing() can expect the same word for esctitle
// and title.
constexpr const char kDocData[] =
    "InfoKey: Title\nInfoValue: Guide\n"
    "BookmarkBegin\nBookmarkTitle: Start\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n";

// Every template names itself and holds two variables, so each output shows which
// template and which page made it.
std::string template_text(const std::string& stem) {
  return "T:" + stem + "|%%THIS%%|%%TITLE1%%\n";
}

// Pads to four digits and leaves longer numbers whole: 7 gives "pg_0007", 12345 gives "pg_12345".
// The size test keeps the unsigned subtraction from wrapping.
std::string page_label(int page) {
  std::string digits = std::to_string(page);
  return "pg_" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

struct Planned {
  std::string output;
  std::string content;
};

// The outputs of a run over `pages` pages with every template present under its ".html"
// name, in the order in which they are written.
std::vector<Planned> plan(int pages) {
  std::vector<Planned> files;
  // The content is the expanded template line plus the one further line end that the program adds
  // to an output.
  const auto add = [&](const std::string& output, const std::string& stem, int page) {
    files.push_back({output, "T:" + stem + "|" + page_label(page) + "|Guide\n\n"});
  };
  // Five outputs a page, then eight index files and the script include. For two pages, page 1 has
  // positions 0 to 4, page 2 has 5 to 9, the index files 10 to 17 and script.include 18; the
  // `written` counts below rest on this order.
  for (int page = 1; page <= pages; ++page) {
    const std::string name = page_label(page);
    // The test for page 1 comes first, so the only page of a one-page run takes the ".first"
    // header, not ".final".
    const std::string header = page == 1 ? ".first" : page == pages ? ".final" : "";
    add(name + ".toc.html", "templates/page.toc", page);
    add(name + ".html", "templates/page", page);
    add(name + ".toc.side.html", "templates/page.toc.side", page);
    add(name + ".toc.head.html", "templates/page.toc.head" + header, page);
    add(name + ".head.html", "templates/page.head" + header, page);
  }
  for (const char* stem : {"index.body", "index.head", "index", "index.toc.body", "index.toc.head",
                           "index.toc", "toc", "toc.logo"}) {
    // Outside the pages %%THIS%% expands to page 0, "pg_0000".
    add(std::string(stem) + ".html", std::string("templates/") + stem, 0);
  }
  add("script.include", "templates/script.include", 0);
  return files;
}

class FaultTest : public ::testing::Test {
 protected:
  // Must build the whole site from an empty directory, because the table of faults below calls it
  // again for each case.
  void SetUp() override {
    write_file(work() / "doc_data.txt", kDocData);
    write_file(work() / "pg_0001.pdf", "");
    write_file(work() / "pg_0002.pdf", "");
    for (const char* stem :
         {"page.toc", "page", "page.toc.side", "page.toc.head", "page.head", "page.toc.head.first",
          "page.head.first", "page.toc.head.final", "page.head.final", "index.body", "index.head",
          "index", "index.toc.body", "index.toc.head", "index.toc", "toc", "toc.logo"}) {
      const std::string name = std::string("templates/") + stem;
      write_file(work() / (name + ".html"), template_text(name));
    }
    write_file(work() / "templates/script.include", template_text("templates/script.include"));
  }

  fs::path work() const { return dir_.path(); }

  static std::string listing(int pages) {
    return "Info read from file and/or command line:\n   esctitle = Guide\n   fullpdffn = \n"
           "   title = Guide\n\nNumber of PDF page counted: " +
           std::to_string(pages) + "\n";
  }

  // The working directory holds its inputs, the entries named in `made`, and the first
  // `written` outputs of `files`, byte for byte: nothing else.
  void expect_written(const std::vector<Planned>& files, size_t written,
                      const std::set<std::string>& made) const {
    // The names must match as a whole set, so a missing output and a stray one both fail.
    std::set<std::string> expected{"doc_data.txt", "pg_0001.pdf", "pg_0002.pdf", "templates"};
    expected.insert(made.begin(), made.end());
    for (size_t i = 0; i < written; ++i) {
      expected.insert(files[i].output);
      // An entry made by the fault is checked by name only: a directory has no content to compare,
      // and reading through a link to /dev/full would never come to an end.
      if (made.count(files[i].output) != 0) continue;
      EXPECT_EQ(read_file(work() / files[i].output), files[i].content) << files[i].output;
    }
    const std::vector<std::string> names = list_dir(work());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  }

 private:
  TempDir dir_;
};

// One fault and the whole of what the run must show for it. Both streams are compared in full, so
// a message that moves from one to the other fails the case.
struct FaultCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::set<std::string> made;  ///< Entries the fault itself puts in the working directory.
  size_t written;              ///< Outputs written before the fault.
  const char* out_tail;        ///< Standard output after the page count.
  const char* err;
};

void make_directory(const fs::path& path) { fs::create_directories(path); }

// The file has to go first, since a directory cannot be created over it. The name then still
// exists but cannot be read as a file.
void replace_by_directory(const fs::path& path) {
  fs::remove(path);
  fs::create_directories(path);
}

// /dev/full can be opened but refuses each write for lack of space, so the run gets past the open
// and fails on the write.
void link_to_dev_full(const fs::path& path) { fs::create_symlink("/dev/full", path); }

TEST_F(FaultTest, EachFaultEndsTheRunAtOnceAndKeepsWhatWasWritten) {
  // `written` is the position of the failing output in plan(2): pg_0002.toc.side.html is 5 + 2 =
  // 7, toc.html 10 + 6 = 16. The two /dev/full cases count the failing output as well, 2 and 13,
  // which changes nothing because its name is also in `made`.
  const FaultCase cases[] = {
      {"page output is a directory",
       [](const fs::path& w) { make_directory(w / "pg_0002.toc.side.html"); },
       {"pg_0002.toc.side.html"},
       7,
       "",
       "Error: Unable to open output file: pg_0002.toc.side.html\n"},
      {"index output is a directory",
       [](const fs::path& w) { make_directory(w / "toc.html"); },
       {"toc.html"},
       16,
       "Error: Unable to open output file: toc.html\n",
       ""},
      {"script include output is a directory",
       [](const fs::path& w) { make_directory(w / "script.include"); },
       {"script.include"},
       18,
       "Error: Unable to open output file: script.include\n",
       ""},
      {"page output is a link to a full device",
       [](const fs::path& w) { link_to_dev_full(w / "pg_0001.html"); },
       {"pg_0001.html"},
       2,
       "",
       "Error: Unable to write output file: pg_0001.html\n"},
      {"index output is a link to a full device",
       [](const fs::path& w) { link_to_dev_full(w / "index.html"); },
       {"index.html"},
       13,
       "",
       "Error: Unable to write output file: index.html\n"},
      {"page template is a directory",
       [](const fs::path& w) { replace_by_directory(w / "templates/page.toc.side.html"); },
       {},
       2,
       "",
       "Error: Unable to template: templates/page.toc.side.html\n"},
      {"final header template is a directory",
       [](const fs::path& w) { replace_by_directory(w / "templates/page.head.final.html"); },
       {},
       9,
       "",
       "Error: Unable to template: templates/page.head.final.html\n"},
      {"index template is a directory",
       [](const fs::path& w) { replace_by_directory(w / "templates/toc.logo.html"); },
       {},
       17,
       "Error: Unable to open template: templates/toc.logo.php\n",
       ""},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Outputs left by the case before would hide a missing file or count as stray ones, so each
    // case starts from an empty directory.
    for (const std::string& name : list_dir(work())) fs::remove_all(work() / name);
    SetUp();
    // Has to follow SetUp(), which writes the templates that some faults replace.
    c.make(work());
    const Outcome run = run_daverova(work(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, banner() + listing(2) + c.out_tail);
    EXPECT_EQ(run.err, c.err);
    expect_written(plan(2), c.written, c.made);
  }
}

// The same site without a fault: it shows that plan() itself is right, on which the counts of the
// fault cases depend.
TEST_F(FaultTest, CompleteRunWritesEveryPlannedFile) {
  const Outcome run = run_daverova(work(), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner() + listing(2));
  EXPECT_EQ(run.err, "");
  expect_written(plan(2), plan(2).size(), {});
}

// A directory under the ".html" name is passed over for the ".php" file, and a page output takes
// its ending from the template that was used.
TEST_F(FaultTest, DirectoryTemplateFallsBackToPhp) {
  replace_by_directory(work() / "templates/page.toc.side.html");
  write_file(work() / "templates/page.toc.side.php", template_text("php side"));
  replace_by_directory(work() / "templates/script.include");
  write_file(work() / "templates/script.include.php", template_text("php script"));
  const Outcome run = run_daverova(work(), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::vector<Planned> files = plan(2);
  for (Planned& file : files) {
    if (file.output.find(".toc.side.") != std::string::npos) {
      // Swaps the last four characters, "html", so "pg_0001.toc.side.html" becomes
      // "pg_0001.toc.side.php".
      file.output.replace(file.output.size() - 4, 4, "php");
      // The first seven characters of the output name are the page name, such as "pg_0001".
      file.content = "T:php side|" + file.output.substr(0, 7) + "|Guide\n\n";
    }
    // Here the output name stays the same whichever template is used; only the content changes.
    if (file.output == "script.include") file.content = "T:php script|pg_0000|Guide\n\n";
  }
  expect_written(files, files.size(), {});
}

// The run stops before the info listing, so only the banner is on standard output and no output
// file exists.
TEST_F(FaultTest, DocDataThatIsADirectoryCannotBeOpened) {
  replace_by_directory(work() / "doc_data.txt");
  const Outcome run = run_daverova(work(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, banner());
  EXPECT_EQ(run.err,
            "Error: Unable to open: doc_data.txt\n"
            "Error: unable to read info from file: doc_data.txt\n");
  expect_written(plan(2), 0, {});
}

// Pages are counted upwards from 1 until a name is not a regular file, so a directory at page 2
// gives one page, and a directory at page 1 gives none even though page 2 is a file.
TEST_F(FaultTest, PageFileThatIsADirectoryEndsThePageCount) {
  replace_by_directory(work() / "pg_0002.pdf");
  Outcome run = run_daverova(work(), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner() + listing(1));
  EXPECT_EQ(run.err, "");
  expect_written(plan(1), plan(1).size(), {});

  // Clears the first run's outputs and both page entries, so the exact listing at the end can only
  // show what the second run leaves.
  for (const std::string& name : list_dir(work())) {
    if (name != "templates" && name != "doc_data.txt") fs::remove_all(work() / name);
  }
  make_directory(work() / "pg_0001.pdf");
  write_file(work() / "pg_0002.pdf", "");
  run = run_daverova(work(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, banner() +
                         "Info read from file and/or command line:\n   esctitle = Guide\n"
                         "   fullpdffn = \n   title = Guide\n\n");
  EXPECT_EQ(run.err, "Error: No PDF pages found.\n");
  const std::vector<std::string> names = list_dir(work());
  EXPECT_EQ(names,
            (std::vector<std::string>{"doc_data.txt", "pg_0001.pdf", "pg_0002.pdf", "templates"}));
}

// The disk fills up in the middle of a table of contents of a few megabytes: the file
// limit lets the first output through and cuts the second one short.
TEST_F(FaultTest, FullDiskInTheMiddleOfALargeTableOfContents) {
  std::string data = "InfoKey: Title\nInfoValue: Guide\n";
  std::string toc;
  // All entries are at level 1, so no nesting text comes between them. The links run over pages 1
  // to 7 although the site has two, and the title's "&" and "<" are expected unchanged.
  for (int i = 0; i < 50000; ++i) {
    const std::string title = "Chapter " + std::to_string(i) + " & <more>";
    data += "BookmarkBegin\nBookmarkTitle: " + title +
            "\nBookmarkLevel: 1\nBookmarkPageNumber: " + std::to_string(i % 7 + 1) + "\n";
    toc += "\n<div class=\"li-0\"><a href=\"" + page_label(i % 7 + 1) + ".html\" target=\"_top\">" +
           title + "</a></div>";
  }
  // At more than three times the file limit, the table is sure to be cut inside and not at its
  // end.
  ASSERT_GT(toc.size(), 3u << 20);
  write_file(work() / "doc_data.txt", data);
  write_file(work() / "templates/page.html", "before\n%%TOCINDEX%%\nafter\n");
  constexpr uint64_t kLimit = 1 << 20;

  const Outcome run = run_daverova(work(), {}, Limits{0, kLimit});
  // Passing a file size limit raises SIGXFSZ, which ends a process by default. No signal here
  // means the run saw the failed write and exited by itself.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, banner() + listing(2));
  EXPECT_EQ(run.err, "Error: Unable to write output file: pg_0001.html\n");
  const std::vector<Planned> files = plan(2);
  // Naming the cut file here makes expect_written() check that it exists but skip its content,
  // which is compared below.
  std::set<std::string> cut{"pg_0001.html"};
  expect_written(files, 2, cut);
  const std::string partial = read_file(work() / "pg_0001.html");
  const std::string whole = "before\n" + toc + "\nafter\n\n";
  EXPECT_LE(partial.size(), kLimit);
  EXPECT_GT(partial.size(), 0u);
  // How much reaches the file depends on buffering, so the length is left open, but what is there
  // must be an unbroken beginning of the full output.
  EXPECT_EQ(partial, whole.substr(0, partial.size()));
}

}  // namespace
}  // namespace daverova::testing
