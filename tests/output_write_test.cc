// The output files of the plan: every line is written whole, long lines included, and a
// write that fails is reported and ends the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "driver/output_plan.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own directory as the working directory, because the templates,
// the bookmark data and the outputs all go by relative names. Tests may overwrite a template
// before the run.
class OutputWrite : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    // The process id and test name keep tests running in parallel out of each other's files.
    dir_ =
        fs::temp_directory_path() / ("daverova-output-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "templates");
    fs::current_path(dir_);
    write("pg_0001.pdf", "");
    write("doc_data.txt", "BookmarkTitle: Start\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n");
    for (const char* name :
         {"page.toc", "page", "page.toc.side", "page.toc.head.first", "page.head.first"}) {
      // With page 1, the page.toc template comes out as "pg_0001 page.toc", a line that shows
      // which template made an output.
      write(std::string("templates/") + name + ".html", "%%THIS%% " + std::string(name) + "\n");
    }
  }
  void TearDown() override {
    // Leave the directory before it is removed, so the process never stands in a deleted one.
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }

  static void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes can be read at once.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path saved_;
  fs::path dir_;
};

TEST_F(OutputWrite, LinesOfAnyLengthAreWrittenWhole) {
  const std::string long_text(300'000, 'x');
  // Covers a token that expands to several lines, a 300,000-character line, a CRLF ending that
  // comes out as LF, and a last line without a newline, which gains one.
  write("templates/page.toc.html", "a%%TOCTOCINDEX%%b\n" + long_text + "%%NEXT%%\r\nend");
  write("templates/page.html", "");
  std::ostringstream out;
  std::ostringstream err;
  SettingsMap settings;
  ASSERT_TRUE(generate_page_files(1, settings, Console{out, err}));
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(
      read("pg_0001.toc.html"),
      "a\n<div class=\"li-0\"><a href=\"pg_0001.toc.html\" target=\"_top\">Start</a></div>b\n" +
          long_text + "pg_0002\nend\n\n");
  // An empty template still yields the one newline that ends each output here.
  EXPECT_EQ(read("pg_0001.html"), "\n");
  EXPECT_EQ(read("pg_0001.head.html"), "pg_0001 page.head.first\n\n");
}

TEST_F(OutputWrite, AFailedWriteIsReportedAndEndsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail with a no-space error.
  fs::create_symlink("/dev/full", "pg_0001.html");
  std::ostringstream out;
  std::ostringstream err;
  SettingsMap settings;
  EXPECT_FALSE(generate_page_files(1, settings, Console{out, err}));
  EXPECT_EQ(err.str(), "Error: Unable to write output file: pg_0001.html\n");
  EXPECT_EQ(out.str(), "");
  // The output before the failing one stays complete; the one after it is never created.
  EXPECT_EQ(read("pg_0001.toc.html"), "pg_0001 page.toc\n\n");
  EXPECT_FALSE(fs::exists("pg_0001.toc.side.html"));
}

}  // namespace
}  // namespace daverova
