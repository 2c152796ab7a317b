// daverova-burst at its edges, the real binary in fresh folders: a standard output that
// cannot be written, the --jobs values it refuses, write failures with their reason, and
// SIGTERM on many threads, which must leave no temporary file and no staging folder.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "burst/burst_tools.h"
#include "common/jobs.h"
#include "common/names.h"
#include "support/files.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

// The command line of daverova-burst with `args`.
std::vector<std::string> burst_command(const std::vector<std::string>& args) {
  std::vector<std::string> argv{DAVEROVA_BURST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The temporary files under `dir`, and the staging folder, which no run may leave.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if ((name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ||
        name == daverova::kBurstStagingFolder) {
      names.push_back(fs::relative(entry.path(), dir).string());
    }
  }
  return names;
}

TEST(BurstEdgesTest, StandardOutputThatCannotBeWritten) {
  TempDir dir;
  RunOptions options;
  options.stdout_path = "/dev/full";
  const std::string message =
      "Error: Unable to write to standard output. (No space left on device)\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"--help"},
                                               {fixture("manual.pdf").string(), "out"}}) {
    const Outcome run = run_program(dir.path(), burst_command(args), options);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, message) << args[0];
  }
  // The burst itself was done: only its closing line was lost.
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "doc_data.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "pg_0009.pdf"));
}

TEST(BurstEdgesTest, JobsValuesRefusedWithTheSharedMessage) {
  TempDir dir;
  const std::string usage = "Usage: daverova-burst [--base URL] [--jobs N] BOOK.pdf [FOLDER]\n";
  for (const char* value : {"0", "1025", "2x", "-1", "+2", " 2", ""}) {
    const Outcome run =
        run_program(dir.path(), burst_command({"--jobs", value, fixture("manual.pdf").string()}));
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_EQ(run.err, daverova::jobs_error(value) + "\n" + usage) << value;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(BurstEdgesTest, WriteFailuresEndWithTheirReason) {
  TempDir dir;
  RunOptions options;
  // Page files of the manual are larger than this; the data file is not reached.
  options.limits.file_size = 2000;
  const Outcome run =
      run_program(dir.path(), burst_command({fixture("manual.pdf").string(), "out"}), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Unable to write output file: out/pg_0001.pdf (File too large)\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "doc_data.txt"));
  EXPECT_EQ(temporaries(dir.path() / "out"), std::vector<std::string>());
}

// A signal taken on one thread while the others make and rename temporary files: whatever
// the moment, no temporary file stays. Each run is stopped at a different point of its
// writing; nothing is timed.
TEST(BurstEdgesTest, SigtermOnManyThreadsLeavesNoTemporaryFile) {
  TempDir dir;
  // A book long enough that the signal lands among the writes: the manual forty times.
  std::vector<std::string> args = {QPDF_PROGRAM, "--empty", "--pages"};
  for (int i = 0; i < 40; ++i) args.push_back(fixture("manual.pdf").string());
  args.insert(args.end(), {"--", "book.pdf"});
  ASSERT_EQ(run_program(dir.path(), args).status, 0);
  int stopped = 0;
  for (int run = 0; run < 40; ++run) {
    const fs::path out = dir.path() / ("out" + std::to_string(run));
    Process burst(dir.path(), burst_command({"--jobs", "8", "book.pdf", out.filename().string()}));
    // Once the pages are being written, wait a little longer each run, then the signal.
    const fs::path first = out / daverova::kBurstStagingFolder / "pg_0001.pdf";
    for (int wait = 0; wait < 20000 && !fs::exists(first) && !burst.ended(); ++wait) usleep(100);
    usleep(static_cast<useconds_t>((run * 1237) % 40000));
    burst.signal(SIGTERM);
    const Outcome outcome = burst.wait();
    EXPECT_TRUE(outcome.status == 128 + SIGTERM || outcome.status == 0) << outcome.status;
    if (outcome.status != 0) ++stopped;
    EXPECT_EQ(temporaries(out), std::vector<std::string>()) << "run " << run;
    fs::remove_all(out);
  }
  // The signal came during the burst in most runs (a run that ended first proves nothing).
  EXPECT_GT(stopped, 20);
}

// More threads than processors would each hold a document of their own, for no speed: on two
// processors, --jobs 8 starts as many threads as --jobs 2.
TEST(BurstEdgesTest, NoMoreWritingThreadsThanProcessors) {
  if (!have_tool("strace")) GTEST_SKIP() << "strace is not installed";
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "needs two processors";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  TempDir dir;
  std::vector<std::string> book = {QPDF_PROGRAM, "--empty", "--pages"};
  for (int i = 0; i < 4; ++i) book.push_back(fixture("manual.pdf").string());
  book.insert(book.end(), {"--", "book.pdf"});
  ASSERT_EQ(run_program(dir.path(), book).status, 0);
  // The threads a run starts: the clone calls that returned a new thread's number.
  const auto threads_started = [&](const std::string& jobs) {
    const std::string trace = "trace-" + jobs;
    const Outcome outcome =
        run_program(dir.path(), {"strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace,
                                 DAVEROVA_BURST_BINARY, "--jobs", jobs, "book.pdf", "out-" + jobs});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    int started = 0;
    std::istringstream lines(read_file(dir.path() / trace));
    for (std::string line; std::getline(lines, line);) {
      const size_t equals = line.rfind("= ");
      if (equals != std::string::npos && line.size() > equals + 2 && line[equals + 2] >= '1' &&
          line[equals + 2] <= '9') {
        ++started;
      }
    }
    return started;
  };
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  const int with_two = threads_started("2");
  const int with_eight = threads_started("8");
  ASSERT_EQ(::sched_setaffinity(0, sizeof mine, &mine), 0);
  EXPECT_GE(with_two, 2) << "the interrupt thread and a second writer";
  EXPECT_EQ(with_eight, with_two);
}

}  // namespace
}  // namespace daverova_test
