// daverova-index at its edges, the real binary in fresh folders: a standard output that
// cannot be written, the --jobs values it refuses (the burst's message), write failures
// with their reason, and the threads under a one-processor affinity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/jobs.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

// The command line of daverova-index with `args`.
std::vector<std::string> index_command(const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{DAVEROVA_INDEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A burst folder of `pages` page files with text and an empty data file.
void make_pages(const fs::path& dir, int pages) {
  for (int page = 1; page <= pages; ++page) {
    std::string name = std::to_string(page);
    name = "pg_" + std::string(name.size() < 4 ? 4 - name.size() : 0, '0') + name + ".pdf";
    fs::copy_file(
        fs::path(DAVEROVA_INDEX_FIXTURES) / (page % 2 ? "rock-pools.pdf" : "spring-tides.pdf"),
        dir / name);
  }
  std::ofstream(dir / "doc_data.txt").flush();
}

TEST(IndexEdgesTest, StandardOutputThatCannotBeWritten) {
  TempDir dir;
  make_pages(dir.path(), 2);
  RunOptions options;
  options.stdout_path = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--help"}, {}}) {
    const Outcome run = run_program(dir.path(), index_command(args), options);
    EXPECT_EQ(run.status, 1) << args.size();
    // The index was written all the same (the run itself), only its closing line was lost.
    EXPECT_EQ(run.err.substr(run.err.find("Error: ")),
              "Error: Unable to write to standard output. (No space left on device)\n")
        << run.err;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "search" / "meta.js"));
}

TEST(IndexEdgesTest, JobsValuesRefusedWithTheSharedMessage) {
  TempDir dir;
  for (const char* value : {"0", "1025", "2x", "-1", "+2", " 2", ""}) {
    const Outcome run = run_program(dir.path(), index_command({"--jobs", value}));
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_EQ(run.err, daverova::jobs_error(value) + "\n") << value;
  }
  const Outcome run = run_program(dir.path(), index_command({"--jobs"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: --jobs takes a number from 1 to 1024.\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(IndexEdgesTest, WriteFailuresEndWithTheirReason) {
  TempDir dir;
  make_pages(dir.path(), 3);
  RunOptions options;
  options.limits.file_size = 200;  // room for the message, whose capture file it binds too
  const Outcome run = run_program(dir.path(), index_command({"--jobs", "2"}), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Error: Unable to write output file: search/g-1/t/pg_0001.js (File too large)\n")
      << run.err;
}

// Under a one-processor affinity (taskset -c 0) the run reads its pages on that one thread,
// not on one thread per processor of the machine: counted while it reads, stopped.
TEST(IndexEdgesTest, OneThreadUnderTasksetOfOneProcessor) {
  if (!have_tool("taskset")) {
    if (std::getenv("CI") != nullptr) FAIL() << "taskset is not installed";
    GTEST_SKIP() << "taskset is not installed";
  }
  TempDir dir;
  make_pages(dir.path(), 300);
  std::vector<std::string> argv = {"taskset", "-c", "0"};
  const std::vector<std::string> index = index_command();
  argv.insert(argv.end(), index.begin(), index.end());
  Process run(dir.path(), argv);
  // taskset itself becomes the program: it executes daverova-index in its place.
  const fs::path tasks = "/proc/" + std::to_string(run.program_pid()) + "/task";
  const bool stopped = run.pause_when(
      [&]() { return fs::exists(dir.path() / "search" / "g-1" / "t" / "pg_0001.js"); });
  size_t threads = 0;
  if (stopped) {
    for (auto it = fs::directory_iterator(tasks); it != fs::directory_iterator(); ++it) ++threads;
    run.resume();
  }
  const Outcome outcome = run.wait();
  ASSERT_TRUE(stopped) << "the run ended before it read its pages";
  EXPECT_EQ(threads, 1U);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
}  // namespace daverova_test
