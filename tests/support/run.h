#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace daverova_test {

/// Limits set on the program before it starts; 0 leaves a limit as it is.
struct Limits {
  uint64_t address_space = 0;  ///< Bytes of virtual memory (RLIMIT_AS).
  uint64_t file_size = 0;      ///< Largest file the program may write (RLIMIT_FSIZE).
};

/// How a program is started. Every test starts its programs this way: through limit_run,
/// with every signal at its default action and no core file, standard input from a file,
/// standard output and error captured in files outside the working folder.
struct RunOptions {
  Limits limits;
  std::string input;               ///< Standard input; empty: /dev/null.
  bool merged = false;             ///< Standard error goes where standard output goes, so that
                                   ///< `out` shows the order of the lines of both.
  std::string stdout_path;         ///< Opened as standard output instead of a capture file.
  std::string closed;              ///< Standard descriptors ("0", "1", "2") closed at the start.
  std::vector<std::string> env;    ///< NAME=VALUE pairs set in the environment.
  std::vector<int> ignored;        ///< Signals ignored when the program starts.
  bool unprivileged = false;       ///< Started by root: run as the user nobody, whom the
                                   ///< permissions of files bind.
  unsigned timeout_seconds = 300;  ///< A program still running then is killed (SIGKILL).
  int signal = 0;                  ///< For `run`: sent to the program once `signal_when`
                                   ///< holds, or else after `signal_after`.
  std::chrono::milliseconds signal_after{0};  ///< The delay before `signal`.
  std::function<bool()> signal_when;          ///< The condition for `signal`.
};

/// What one run of the program left behind besides its files.
struct Outcome {
  int status = -1;         ///< Exit status; 128 plus the signal number when a signal ended it.
  int signal = 0;          ///< The signal that ended it, if any.
  std::string out;         ///< Everything written to standard output, byte for byte.
  std::string err;         ///< Everything written to standard error, byte for byte.
  long peak_rss_kb = 0;    ///< Largest resident set of the program, in KiB.
  bool timed_out = false;  ///< Killed at the end of its time.
  bool sent = false;       ///< `RunOptions::signal` was sent while the program ran.
};

/// A program started in a folder (`dir`; empty: the tests' own) with `argv` (argv[0] a
/// path, or a name looked up on PATH).
class Process {
 public:
  Process(const std::filesystem::path& dir, const std::vector<std::string>& argv,
          const RunOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  /// The program's process number; waits until it has started.
  pid_t program_pid();
  /// Sends `signal` to the program.
  void signal(int signal);
  /// Stops the program (SIGSTOP) and returns once it has stopped.
  void pause();
  /// Lets a stopped program go on (SIGCONT).
  void resume();
  /// Whether the program has ended; does not wait.
  bool ended();
  /// Waits until `condition` holds while the program runs; false when the program ended
  /// first or `limit` passed.
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));
  /// Stops the program once `condition` holds and still holds with the program stopped;
  /// false (the program running) when it ended first or `limit` passed.
  bool pause_when(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));
  /// Waits for the program to end.
  Outcome wait();

 private:
  TempDir capture_;
  pid_t pid_ = -1;          ///< limit_run's
  pid_t program_pid_ = -1;  ///< the program's
  int wait_status_ = -1;    ///< limit_run's, once it has ended
};

/// Runs `argv` in `dir` (see `Process`) and waits for it to end, sending the options'
/// signal on the way.
Outcome run_program(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                    const RunOptions& options = {});

/// The command line of the daverova binary with `args`.
std::vector<std::string> daverova_command(const std::vector<std::string>& args = {});

/// Runs the daverova binary with `args` in `work_dir` and waits for it to end.
Outcome run_daverova(const std::filesystem::path& work_dir, const std::vector<std::string>& args,
                     const RunOptions& options = {});

/// Runs `command` with /bin/sh in the tests' own folder; its standard output, and its exit
/// status in `status`.
std::string shell(const std::string& command, int* status = nullptr);

/// Whether `tool` is on the path. Without it a test is skipped, and under CI it fails.
bool have_tool(const std::string& tool);

}  // namespace daverova_test
