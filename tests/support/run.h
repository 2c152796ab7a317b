#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace daverova_test {

/// Limits set on the program before it starts; 0 leaves a limit as it is.
struct Limits {
  uint64_t address_space = 0;  ///< Bytes of virtual memory (RLIMIT_AS).
  uint64_t file_size = 0;      ///< Largest file the program may write (RLIMIT_FSIZE); a write
                               ///< past it then fails with an error, since SIGXFSZ is ignored.
};

/// How the program is started.
struct RunOptions {
  Limits limits;
  bool merged = false;             ///< Standard error goes where standard output goes, so that
                                   ///< `out` shows the order of the lines of both.
  std::string stdout_path;         ///< Opened as standard output instead of a capture file.
  std::string closed;              ///< Standard descriptors ("0", "1", "2") closed at the start.
  std::vector<std::string> env;    ///< NAME=VALUE pairs set in the environment.
  bool unprivileged = false;       ///< Started by root: run as the user nobody, whom the
                                   ///< permissions of files bind.
  unsigned timeout_seconds = 300;  ///< A program still running then is killed (SIGKILL).
  std::string program;             ///< The binary to start instead of daverova's.
};

/// What one run of the program left behind besides its files.
struct Outcome {
  int status = -1;       ///< Exit status; 128 plus the signal number when a signal ended it.
  int signal = 0;        ///< The signal that ended it, if any.
  std::string out;       ///< Everything written to standard output, byte for byte.
  std::string err;       ///< Everything written to standard error, byte for byte.
  long peak_rss_kb = 0;  ///< Largest resident set of the program, in KiB.
};

/// The daverova binary, started in a directory with its console captured in files outside
/// that directory and standard input empty.
class Process {
 public:
  Process(const std::filesystem::path& work_dir, const std::vector<std::string>& args,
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
  /// Waits for the program to end.
  Outcome wait();

 private:
  TempDir capture_;
  pid_t pid_ = -1;          ///< limit_run's
  pid_t program_pid_ = -1;  ///< the program's
};

/// Runs the daverova binary with `args` in `work_dir` and waits for it to end.
Outcome run_daverova(const std::filesystem::path& work_dir, const std::vector<std::string>& args,
                     const RunOptions& options = {});

}  // namespace daverova_test
