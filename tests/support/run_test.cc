// The launcher every suite starts its programs with, on small shell commands: what reaches
// the program (folder, input, environment, limits, ignored signals) and what comes back
// (console, status, signal, timeout), and the signals it sends on the way.
#include "support/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

// With `dir` left empty the script runs in the tests' own folder, so a script that writes files
// has to be given a TempDir.
Outcome Sh(const std::string& script, const RunOptions& options = {}, const fs::path& dir = {}) {
  return run_program(dir, {"/bin/sh", "-c", script}, options);
}

TEST(Launcher, WhatReachesTheProgram) {
  const TempDir dir;
  RunOptions options;
  options.input = "line one\nline two\n";
  // HOME is normally in the environment already, so the second pair checks that a value is
  // replaced and the first that one is added.
  options.env = {"DAVEROVA_TEST_WORD=tide", "HOME=/nowhere"};
  const Outcome run = Sh("pwd; cat; echo \"$DAVEROVA_TEST_WORD $HOME\"; echo oops >&2; exit 3",
                         options, dir.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.signal, 0);
  // pwd prints the folder with links resolved, so the plain dir.path() would not match where the
  // temporary directory lies behind a symbolic link.
  EXPECT_EQ(run.out, fs::canonical(dir.path()).string() + "\nline one\nline two\ntide /nowhere\n");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(Sh("cat").out, "") << "standard input empty by default";
}

TEST(Launcher, MergedClosedAndRedirectedStreams) {
  RunOptions merged;
  merged.merged = true;
  EXPECT_EQ(Sh("echo one; echo two >&2; echo three", merged).out, "one\ntwo\nthree\n");
  RunOptions closed;
  closed.closed = "1";
  // With descriptor 1 closed the first echo fails, which makes the shell run the second; that one
  // writes to descriptor 2 and so still gets through.
  const Outcome run = Sh("echo lost || echo 'no standard output' >&2", closed);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no standard output"), std::string::npos) << run.err;
  const TempDir dir;
  RunOptions to_file;
  to_file.stdout_path = (dir.path() / "out.txt").string();
  EXPECT_EQ(Sh("echo kept", to_file).out, "");
  EXPECT_EQ(read_file(dir.path() / "out.txt"), "kept\n");
}

TEST(Launcher, LimitsAndIgnoredSignals) {
  const TempDir dir;
  RunOptions limited;
  // head gets its first 1000 bytes written, and the write after them raises SIGXFSZ. Only head
  // dies of it: the shell lives on and prints 128 plus the signal number, 153 where SIGXFSZ is 25.
  limited.limits.file_size = 1000;
  // The shell leaves SIGXFSZ at its default action: the write past the limit ends head.
  const Outcome big = Sh("head -c 5000 /dev/zero >big; echo $?", limited, dir.path());
  EXPECT_EQ(big.out, std::to_string(128 + SIGXFSZ) + "\n");
  EXPECT_EQ(fs::file_size(dir.path() / "big"), 1000u);
  limited.ignored = {SIGXFSZ};
  const Outcome failed =
      Sh("head -c 5000 /dev/zero >big2 2>/dev/null; echo $?", limited, dir.path());
  EXPECT_EQ(failed.out, "1\n") << "ignored, the signal turns into a failed write";
  // Ignored when the program starts, a signal stays ignored; otherwise it ends the program.
  RunOptions ignoring;
  ignoring.ignored = {SIGUSR1, SIGHUP};
  EXPECT_EQ(Sh("kill -USR1 $$; kill -HUP $$; echo alive", ignoring).out, "alive\n");
  const Outcome ended = Sh("kill -USR1 $$; echo alive");
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.signal, SIGUSR1);
  EXPECT_EQ(ended.status, 128 + SIGUSR1);
  // What the tests' own process ignores or blocks does not reach the program.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  // A child inherits ignored signals and the blocked mask through fork and exec. Unless the
  // launcher resets both, the two scripts below would outlive their own kill and print "alive".
  sigaction(SIGUSR2, &ignore, &before);
  sigset_t blocked;
  sigset_t mask_before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &mask_before);
  const Outcome reset = Sh("kill -USR2 $$; echo alive");
  const Outcome unblocked = Sh("kill -TERM $$; echo alive");
  // Mask and action are put back before the checks, so that later tests in this process start from
  // what was there before.
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(SIGUSR2, &before, nullptr);
  EXPECT_EQ(reset.signal, SIGUSR2);
  EXPECT_EQ(unblocked.signal, SIGTERM);
}

TEST(Launcher, SignalsOnTheWayAndTheTimeout) {
  RunOptions later;
  later.signal = SIGTERM;
  later.signal_after = std::chrono::milliseconds(100);
  later.timeout_seconds = 60;
  const Outcome delayed = Sh("sleep 30", later);
  EXPECT_TRUE(delayed.sent);
  EXPECT_EQ(delayed.status, 128 + SIGTERM);

  const TempDir dir;
  RunOptions when;
  when.signal = SIGINT;
  // The script makes `ready` only after its trap is set, so the signal cannot arrive while SIGINT
  // would still end the shell. The loop sleeps in short steps because the shell runs a trap only
  // once the command in the foreground has ended.
  when.signal_when = [&] { return fs::exists(dir.path() / "ready"); };
  when.timeout_seconds = 60;
  const Outcome on_condition =
      Sh("trap 'echo caught; exit 5' INT; touch ready; while :; do sleep 0.01; done", when,
         dir.path());
  EXPECT_TRUE(on_condition.sent);
  EXPECT_EQ(on_condition.out, "caught\n");
  EXPECT_EQ(on_condition.status, 5);

  RunOptions never;
  never.signal = SIGINT;
  never.signal_when = [] { return false; };
  const Outcome ended_first = Sh("true", never);
  EXPECT_FALSE(ended_first.sent) << "the program ended before the condition held";

  RunOptions short_time;
  short_time.timeout_seconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const Outcome killed = Sh("sleep 30", short_time);
  EXPECT_TRUE(killed.timed_out);
  EXPECT_EQ(killed.signal, SIGKILL);
  // The bound lies between the timeout of 1 second and the 30 seconds of the sleep: wide enough
  // for a slow machine, yet proof that the program did not run to its end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Launcher, PauseWhenAConditionHolds) {
  const TempDir dir;
  Process run(dir.path(),
              {"/bin/sh", "-c",
               "i=0; while [ $i -lt 200 ]; do echo $i >>count; i=$((i+1)); sleep 0.01; done"});
  // The size of the file in bytes: the numbers 0 to 9 take two bytes each with their line end, so
  // 20 is reached after ten of the 200 rounds and plenty is left to write after the pause.
  const auto lines = [&] { return read_file(dir.path() / "count").size(); };
  ASSERT_TRUE(run.pause_when([&] { return lines() >= 20; }));
  const size_t stopped = lines();
  // Ten times the sleep of one round, so a script still running would have added to the file.
  usleep(100000);
  EXPECT_EQ(lines(), stopped) << "nothing written while stopped";
  // A stopped program cannot reach its end, so this must come before wait().
  run.resume();
  const Outcome outcome = run.wait();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_GT(lines(), stopped);
}

}  // namespace
}  // namespace daverova_test
