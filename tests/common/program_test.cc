// What the three programs share at their edges: the --jobs value and its message, the
// processor count, --help and --version, the lock texts, the messages of outputs that fail,
// the one report of a standard output that cannot be written, and page counting.
#include "common/program.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/arguments.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/process.h"
#include "support/memory_disk.h"

namespace daverova_test {
namespace {

// A count is taken only when the whole text is decimal digits with a value from 1 to 1024. Leading
// zeros do not matter ("0007" gives 7), while a sign, a blank at either end, a hexadecimal prefix
// or a fraction refuses the text. "4294967297" is 2^32 + 1: in 32-bit unsigned arithmetic it would
// wrap to 1 and pass the range check, so the case holds the parser to noticing overflow.
TEST(JobsTest, ValuesTakenAndRefused) {
  struct Case {
    const char* text;
    bool taken;
    unsigned jobs;
  };
  const Case cases[] = {
      {"1", true, 1},      {"8", true, 8},     {"1024", true, 1024}, {"0007", true, 7},
      {"0", false, 0},     {"1025", false, 0}, {"99999", false, 0},  {"", false, 0},
      {nullptr, false, 0}, {"2x", false, 0},   {"-1", false, 0},     {"+2", false, 0},
      {" 2", false, 0},    {"2 ", false, 0},   {"0x10", false, 0},   {"4294967297", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    // 99 is a valid count that no row expects, so a refused value that still wrote to `jobs` would
    // show.
    unsigned jobs = 99;
    EXPECT_EQ(daverova::parse_jobs(c.text, jobs), c.taken) << (c.text ? c.text : "(none)");
    // A refused value leaves the count as it was.
    EXPECT_EQ(jobs, c.taken ? c.jobs : 99u) << (c.text ? c.text : "(none)");
  }
}

// An empty value keeps the colon and shows nothing after it; a null pointer, meaning no value was
// given, ends the sentence with a full stop instead.
TEST(JobsTest, OneMessageWithTheValue) {
  EXPECT_EQ(daverova::jobs_error("0"), "Error: --jobs takes a number from 1 to 1024: 0");
  EXPECT_EQ(daverova::jobs_error(""), "Error: --jobs takes a number from 1 to 1024: ");
  EXPECT_EQ(daverova::jobs_error(nullptr), "Error: --jobs takes a number from 1 to 1024.");
}

// The count follows the affinity of the process, as taskset -c 0 sets it, not the machine's
// processors. Measured on a thread of its own, whose affinity the test may change.
TEST(JobsTest, ProcessorsFollowTheAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  EXPECT_EQ(daverova::usable_processors(), static_cast<unsigned>(allowed));
  std::vector<int> cpus;
  // Two processors are enough to tell a count of 1 from a count of 2. They are picked from the
  // allowed set, and on a machine that allows one, the loop below runs once.
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  for (size_t wanted = 1; wanted <= cpus.size(); ++wanted) {
    unsigned seen = 0;
    std::thread probe([&]() {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &some);
      // Pid 0 means the calling thread, so the mask is narrowed for the probe alone. If the call
      // fails, `seen` stays 0 and the expectation below fails, because `wanted` starts at 1.
      if (sched_setaffinity(0, sizeof some, &some) == 0) seen = daverova::usable_processors();
    });
    // The join must come before `seen` is read: the probe writes it by reference, without a lock.
    probe.join();
    EXPECT_EQ(seen, wanted);
  }
}

// Help wins over version in either order. `options_end` decides whether "--" stops the search:
// {"--", "--help"} asks for help when it is false and is an ordinary run when it is true.
TEST(RequestTest, HelpBeforeVersionAnywhere) {
  using daverova::Request;
  struct Case {
    std::vector<const char*> args;
    bool options_end;
    Request request;
  };
  const Case cases[] = {
      {{}, false, Request::kRun},
      {{"x.pdf"}, false, Request::kRun},
      {{"--help"}, false, Request::kHelp},
      {{"--version"}, false, Request::kVersion},
      {{"--version", "--help"}, false, Request::kHelp},
      {{"a", "--version", "b"}, false, Request::kVersion},
      {{"-help"}, false, Request::kRun},
      {{"--helpx"}, false, Request::kRun},
      {{"--", "--help"}, false, Request::kHelp},
      {{"--", "--help"}, true, Request::kRun},
      {{"--version", "--", "--help"}, true, Request::kVersion},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(daverova::find_request(static_cast<int>(argv.size()), argv.data(), c.options_end),
              c.request)
        << c.args.size();
  }
}

TEST(ArgumentsTest, OperandsOptionsValuesAndTheirMessages) {
  // What `take` saw, as "name=value" lines, then the operands, then the message.
  struct Case {
    std::vector<const char*> args;
    std::string seen;
  };
  // The rows fix who refuses what. "--jobs" as the last argument is refused before `take` is
  // called, so nothing stands before the bar; "--what" reaches `take`, which refuses it. A value
  // is taken even if it looks like an option ("--jobs=--flag"), a lone "-" is an operand, and
  // after "--" everything is an operand.
  const Case cases[] = {
      {{}, "|"},
      {{"a.pdf", "out"}, "|a.pdf out "},
      {{"--jobs", "3", "a.pdf"}, "--jobs=3 |a.pdf "},
      {{"a.pdf", "--flag", "b"}, "--flag= |a.pdf b "},
      {{"-", "--", "--jobs", "-x"}, "|- --jobs -x "},
      {{""}, "| "},
      {{"--jobs"}, "|Error: Unknown option or option without its value: --jobs"},
      {{"--what", "a.pdf"}, "--what= |Error: Unknown option or option without its value: --what"},
      {{"--jobs", "0", "a.pdf"}, "--jobs=0 |refused 0"},
      {{"--jobs", "--flag"}, "--jobs=--flag |"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string seen;
    std::vector<std::string> operands;
    // An empty return accepts the option; any other text ends the scan and becomes the message of
    // scan_arguments.
    const auto take = [&](const std::string& name, const std::string& value) -> std::string {
      seen += name + "=" + value + " ";
      if (name == "--jobs") return value == "0" ? "refused 0" : "";
      return name == "--flag" ? "" : daverova::unknown_option(name);
    };
    // The list names the options that take a value. "--flag" is not in it, so `take` gets an empty
    // value for it and the following "b" stays an operand.
    const std::string message = daverova::scan_arguments(static_cast<int>(argv.size()), argv.data(),
                                                         {"--jobs"}, take, operands);
    seen += "|";
    if (message.empty()) {
      for (const std::string& operand : operands) seen += operand + " ";
    } else {
      seen += message;
    }
    EXPECT_EQ(seen, c.seen) << c.args.size();
  }
}

// -1 tells the caller to go on with the run; any other result is the exit status to end with.
TEST(ArgumentsTest, HelpAndVersionAnsweredRunsGoOn) {
  const auto usage = [](std::ostream& out) { out << "Usage: program\n"; };
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(daverova::answer_request(daverova::Request::kRun, "program", usage, out, err), -1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(daverova::answer_request(daverova::Request::kHelp, "program", usage, out, err), 0);
  EXPECT_EQ(out.str(), "Usage: program\n");
  // Emptied so that the prefix check below sees the version text and not the usage before it.
  out.str("");
  EXPECT_EQ(daverova::answer_request(daverova::Request::kVersion, "program", usage, out, err), 0);
  EXPECT_EQ(out.str().rfind("program ", 0), 0u);
  EXPECT_EQ(err.str(), "");
}

// A lock held by another run gives false and an error. The text depends on the folder: "." is
// called "this directory", any other is named.
TEST(LockTest, OneTextForEveryProgram) {
  MemoryDisk disk;
  std::ostringstream err;
  EXPECT_TRUE(daverova::lock_directory(disk, ".", err));
  EXPECT_EQ(err.str(), "");
  disk.set_locked(true);
  EXPECT_FALSE(daverova::lock_directory(disk, ".", err));
  EXPECT_FALSE(daverova::lock_directory(disk, "out", err));
  EXPECT_EQ(err.str(),
            "Error: Another daverova run is writing in this directory.\n"
            "Error: Another daverova run is writing in the folder out.\n");
}

// A disk whose lock cannot be taken: the run goes on, and says why.
class UnlockableDisk : public MemoryDisk {
 public:
  std::string lock_problem() const override { return ".daverova.lock (Read-only file system)"; }
};

// Unlike a lock held by another run, a lock that cannot be made gives true with a warning, so
// callers must not read true as proof that the lock is held.
TEST(LockTest, GoingOnWithoutTheLockIsSaid) {
  UnlockableDisk disk;
  std::ostringstream err;
  EXPECT_TRUE(daverova::lock_directory(disk, ".", err));
  EXPECT_TRUE(daverova::lock_directory(disk, "out", err));
  EXPECT_EQ(err.str(),
            "Warning: Unable to lock this directory, so another run could write in it at the "
            "same time: .daverova.lock (Read-only file system)\n"
            "Warning: Unable to lock the folder out, so another run could write in it at the "
            "same time: .daverova.lock (Read-only file system)\n");
}

// write_output takes the name to open and, last, the name to show: the bytes land in "a.txt" while
// a message would say "out/a.txt". An errno of 0 leaves out the reason and its parentheses.
TEST(OutputTest, FailuresSayWhatAndWhy) {
  MemoryDisk disk;
  EXPECT_EQ(daverova::write_output(disk, "a.txt", "bytes", "out/a.txt"), "");
  // Asserted, since the next line dereferences the pointer.
  ASSERT_NE(disk.file("a.txt"), nullptr);
  EXPECT_EQ(*disk.file("a.txt"), "bytes");
  disk.put_directory("d");
  EXPECT_EQ(daverova::write_output(disk, "d", "bytes", "out/d"),
            "Error: Unable to open output file: out/d");
  disk.entry("full.txt").writes_fail = true;
  EXPECT_EQ(daverova::write_output(disk, "full.txt", "bytes", "full.txt"),
            "Error: Unable to write output file: full.txt");
  EXPECT_EQ(daverova::write_failure("pg_0001.pdf", EFBIG),
            "Error: Unable to write output file: pg_0001.pdf (File too large)");
  EXPECT_EQ(daverova::write_failure("pg_0001.pdf", 0),
            "Error: Unable to write output file: pg_0001.pdf");
}

TEST(OutputTest, StandardOutputFailureReportedOnce) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(daverova::finish_output(0, out, err), 0);
  EXPECT_EQ(daverova::finish_output(1, out, err), 1);
  EXPECT_EQ(err.str(), "");
  // A string stream does not fail by itself here, so the failed write is imitated by setting the
  // bit. From then on even status 0 becomes 1, on the second call too, though only the first one
  // prints.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(daverova::finish_output(0, out, err), 1);
  EXPECT_EQ(daverova::finish_output(0, out, err), 1);
  EXPECT_EQ(err.str(), "Error: Unable to write to standard output.\n");
}

// Counting asks for one name after another and stops at the first one absent: 0004 is asked for
// and missing, so 0005 is never reached. The optional second argument is the page to start from,
// so 5 gives 1 and 4 gives 0.
TEST(PageCountTest, ConsecutivePageFilesFromTheFirst) {
  const std::set<std::string> files = {"pg_0001.pdf", "pg_0002.pdf", "pg_0003.pdf", "pg_0005.pdf",
                                       "pg_10000.pdf"};
  std::vector<std::string> asked;
  const auto present = [&](const std::string& name) {
    asked.push_back(name);
    return files.count(name) != 0;
  };
  EXPECT_EQ(daverova::count_page_files(present), 3u);
  // Checked before the calls below, which append to the same list.
  EXPECT_EQ(asked,
            (std::vector<std::string>{"pg_0001.pdf", "pg_0002.pdf", "pg_0003.pdf", "pg_0004.pdf"}));
  EXPECT_EQ(daverova::count_page_files(present, 5), 1u);
  EXPECT_EQ(daverova::count_page_files(present, 4), 0u);
  EXPECT_EQ(daverova::count_page_files(present, 10000), 1u);
}

// The index is the page number less one, and -1 means not a burst name. Numbers are padded to
// exactly four digits and longer ones carry no zeros, so "pg_7.pdf" and "pg_00012.pdf" are
// refused. Eleven digits are still taken and twelve are not.
TEST(PageCountTest, PageIndexOfTheBurstsNamesOnly) {
  const struct {
    const char* name;
    // 64 bits are needed: 99999999998 does not fit in 32.
    int64_t index;
  } cases[] = {
      {"pg_0001.pdf", 0},
      {"pg_0007.pdf", 6},
      {"pg_12345.pdf", 12344},
      {"pg_9999999.pdf", 9999998},
      {"pg_7.pdf", -1},
      {"pg_0000.pdf", -1},
      {"pg_00012.pdf", -1},
      {"pg_0001.PDF", -1},
      {"pg_00a1.pdf", -1},
      {"pg_-001.pdf", -1},
      {"pg_0001.toc.pdf", -1},
      {"xg_0001.pdf", -1},
      {"pg_99999999999.pdf", 99999999998},
      {"pg_999999999999.pdf", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(daverova::page_index(c.name), c.index) << c.name;
}

// Worker threads keep the signals sent to the process blocked, so that the thread that owns
// the clean-up takes them; the faults a thread brings on itself stay its own.
TEST(WorkerTest, WorkersBlockTheProcessSignals) {
  sigset_t seen;
  sigemptyset(&seen);
  // With a null new set, pthread_sigmask changes nothing and only reports the mask of the calling
  // thread, here the worker's own.
  std::thread worker =
      daverova::start_worker([&seen]() { pthread_sigmask(SIG_BLOCK, nullptr, &seen); });
  worker.join();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    EXPECT_EQ(sigismember(&seen, signal), 1) << signal;
  }
  // A blocked fault signal could not reach its handler when the thread faults, and SIGPIPE goes to
  // the thread whose write failed.
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGPIPE}) {
    EXPECT_EQ(sigismember(&seen, signal), 0) << signal;
  }
  // The thread that started it takes them still.
  sigset_t here;
  // A new thread inherits its creator's mask, so a start_worker that blocks signals around the
  // creation has to restore them afterwards; this catches one that does not.
  pthread_sigmask(SIG_BLOCK, nullptr, &here);
  EXPECT_EQ(sigismember(&here, SIGTERM), 0);
}

}  // namespace
}  // namespace daverova_test
