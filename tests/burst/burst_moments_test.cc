// A burst stopped by a signal at each moment of its last steps, in a child process that runs
// the burst as the program does (its signal handlers and interrupt thread): the folder holds
// the earlier burst whole or the new one whole, and nothing changes it while the interrupt
// thread cleans up.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "burst/burst.h"
#include "burst/interrupts.h"
#include "burst/posix_folder.h"
#include "burst_tools.h"
#include "common/names.h"
#include "common/posix_disk.h"
#include "common/process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {
namespace fs = std::filesystem;
using daverova::Moment;

// What the child stops at, and with which signal; set before it forks.
Moment stop_moment = Moment::kStaged;
int stop_signal = SIGTERM;
bool stop_under_lock = false;
std::atomic<bool> interrupt_holds_lock{false};
std::atomic<bool> signal_sent{false};

// The names in the working directory (the burst folder) and in its staging folder.
std::set<std::string> folder_names() {
  std::set<std::string> names;
  for (const char* dir : {".", daverova::kBurstStagingFolder}) {
    DIR* listing = ::opendir(dir);
    if (listing == nullptr) continue;
    while (const dirent* entry = ::readdir(listing)) {
      names.insert(std::string(dir) + "/" + entry->d_name);
    }
    ::closedir(listing);
  }
  return names;
}

void on_moment(Moment moment) {
  if (moment == Moment::kInterrupted) {
    // Whoever writes in the folder without its lock does so now, while it is being removed.
    interrupt_holds_lock = true;
    const std::set<std::string> before = folder_names();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (folder_names() != before) {
      static const char kMessage[] = "the folder changed while the interrupt held its lock\n";
      const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      (void)ignored;
      _exit(3);
    }
    return;
  }
  if (moment != stop_moment) return;
  signal_sent = true;
  ::kill(::getpid(), stop_signal);
  // Outside the lock, the burst goes on once the interrupt thread holds it (within 2 s).
  for (int wait = 0; wait < 200 && !stop_under_lock && !interrupt_holds_lock; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Bursts manual.pdf on 4 threads into `folder` in a child process that stops at
// stop_moment; its standard error goes to `log`. The child's wait status.
int burst_stopped(const fs::path& folder, const fs::path& log) {
  const std::string book = fixture("manual.pdf").string();
  const std::string out = folder.string();
  std::cout.flush();
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(fd, STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    daverova::install_signal_cleanup();
    daverova::start_interrupt_thread();
    daverova::set_moment_hook(on_moment);
    daverova::PosixDisk disk;
    daverova::PosixFolder posix;
    const char* const argv[] = {"daverova-burst", "--jobs", "4", book.c_str(), out.c_str()};
    const int status = daverova::run_burst(5, argv, disk, posix, std::cout, std::cerr, false);
    std::cout.flush();
    // A run that ends first is ended by its signal as the program would be, within 5 s.
    for (int wait = 0; wait < 500 && signal_sent; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(10 + status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

const char* moment_name(Moment moment) {
  switch (moment) {
    case Moment::kStaged:
      return "staged";
    case Moment::kPagesWritten:
      return "pages written";
    case Moment::kDataStaged:
      return "data staged";
    case Moment::kJournalPlaced:
      return "journal placed";
    case Moment::kPagesPlaced:
      return "pages placed";
    case Moment::kDataPlaced:
      return "data placed";
    case Moment::kDone:
      return "done";
    case Moment::kInterrupted:
      break;
  }
  return "interrupted";
}

// SIGTERM and SIGKILL at each moment of a burst over an earlier one. Before the journal
// stands, SIGTERM leaves the earlier burst and nothing else; from then on the last step is
// finished first. SIGKILL in the last step leaves the journal, and the next run finishes it.
// The regression: doc_data.txt was staged without the folder's lock, so a SIGTERM right after
// the last page left it in a staging folder the interrupt thread could no longer remove.
TEST(BurstMomentsTest, SignalAtEachMomentLeavesOneBurstWhole) {
  struct Case {
    Moment moment;
    bool under_lock;  // the burst holds the folder's lock at that moment
    bool finished;    // the new burst is whole after SIGTERM (else the earlier one)
  };
  const Case cases[] = {
      {Moment::kStaged, false, false},     {Moment::kPagesWritten, false, false},
      {Moment::kDataStaged, false, false}, {Moment::kJournalPlaced, true, true},
      {Moment::kPagesPlaced, true, true},  {Moment::kDataPlaced, true, true},
      {Moment::kDone, false, true},
  };
  TempDir dir;
  ASSERT_EQ(run_burst(dir.path(), {fixture("manual.pdf").string(), "whole"}).status, 0);
  const auto whole = snapshot(dir.path() / "whole");
  int round = 0;
  for (const Case& c : cases) {
    for (const int signal : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(moment_name(c.moment)) +
                   (signal == SIGTERM ? ", SIGTERM" : ", SIGKILL"));
      const fs::path out = dir.path() / ("out" + std::to_string(++round));
      ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), out.string()}).status, 0);
      const auto before = snapshot(out);
      stop_moment = c.moment;
      stop_signal = signal;
      stop_under_lock = c.under_lock;
      const fs::path log = dir.path() / ("log" + std::to_string(round));
      const int status = burst_stopped(out, log);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
          << "wait status " << status << ": " << read_file(log);
      const auto after = snapshot(out);
      const bool journal = fs::exists(out / daverova::kBurstJournalFile);
      if (signal == SIGTERM) {
        EXPECT_TRUE(clean(out)) << "a file beside the burst after SIGTERM";
        EXPECT_TRUE(after == (c.finished ? whole : before));
      } else if (c.under_lock) {
        EXPECT_TRUE(journal);
      } else {
        auto without_staging = after;
        without_staging.erase(daverova::kBurstStagingFolder);
        EXPECT_FALSE(journal);
        EXPECT_TRUE(without_staging == (c.finished ? whole : before));
      }
      // The next run finishes what the journal names, then writes its own book.
      const ToolRun next = run_burst(dir.path(), {fixture("links.pdf").string(), out.string()});
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(
          next.err.find("was interrupted while it put its files in place") != std::string::npos,
          journal)
          << next.err;
      EXPECT_TRUE(clean(out));
      EXPECT_EQ(snapshot(out), before);
    }
  }
}

}  // namespace
}  // namespace daverova_test
