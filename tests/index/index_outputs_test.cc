// Which index files a run of daverova-index leaves, in fresh folders with page PDFs made by
// pdflatex: a text file that cannot be written fails the run before the description is
// written, and the titles of bookmarks go out as JSON that is a script for every engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

Outcome run_index(const fs::path& dir, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {DAVEROVA_INDEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(dir, argv);
}

// A burst folder of `pages` pages of the fixture rock-pools.pdf, with an empty data file.
fs::path LayOutPages(const TempDir& temp, int pages) {
  const fs::path dir = temp.path() / "burst";
  fs::create_directory(dir);
  for (int n = 1; n <= pages; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", n);
    fs::copy_file(fs::path(DAVEROVA_INDEX_FIXTURES) / "rock-pools.pdf", dir / name);
  }
  write_file(dir / "doc_data.txt", "");
  return dir;
}

// The text files cannot be written (a file-size limit below theirs, above the shards' and the
// codes', which are written before them): the run says so and fails, on one thread and on several,
// writes no description, so that a site keeps no index that would show pages without their texts,
// and leaves nothing of its own in search/.
TEST(IndexOutputs, ATextFileThatCannotBeWrittenFailsTheRun) {
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const TempDir temp;
    const fs::path dir = LayOutPages(temp, 6);
    std::vector<std::string> argv = {DAVEROVA_INDEX_BINARY, "--jobs", jobs};
    RunOptions options;
    options.limits.file_size = 220;
    const Outcome run = run_program(dir, argv, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Error: Unable to write output file: search/g-1/t/pg_0001.js (File too large)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "search" / "meta.js"));
    EXPECT_TRUE(fs::is_empty(dir / "search"));
  }
}

// U+2028 and U+2029 end a line in a script, though not in JSON: in a title they go out
// escaped, as do quotes and backslashes, and nothing of them stands raw in the file.
TEST(IndexOutputs, LineAndParagraphSeparatorsInATitleAreEscaped) {
  const TempDir temp;
  const fs::path dir = LayOutPages(temp, 2);
  write_file(dir / "doc_data.txt",
             "BookmarkBegin\nBookmarkTitle: Rock&#8232;pools&#8233;and \"tides\" \\ more\n"
             "BookmarkLevel: 1\nBookmarkPageNumber: 2\n");
  const Outcome run = run_index(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string meta = read_file(dir / "search" / "meta.js");
  EXPECT_NE(meta.find("\"marks\":[[2,1,\"Rock\\u2028pools\\u2029and \\\"tides\\\" \\\\ more\"]]"),
            std::string::npos)
      << meta.substr(0, 300);
  for (const char* raw : {"\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    EXPECT_EQ(meta.find(raw), std::string::npos) << visible(raw);
  }
}

}  // namespace
}  // namespace daverova_test
