#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace daverova {

/// Settings of one burst, from the command line.
struct BurstOptions {
  std::string input;         ///< The PDF to burst.
  std::string folder = ".";  ///< Where the burst goes.
  std::string base;          ///< Address that links to pages begin with; empty: relative.
  unsigned jobs = 0;         ///< Threads that write pages; 0: one per processor.
  bool progress = false;     ///< Whether a progress line is shown on standard error.
  bool exiting = false;      ///< Whether the process ends right after (run_burst's case).
  /// The heap that the threads' documents may hold together; past it, the documents that
  /// have read the most pages start again with fresh ones.
  size_t memory_budget = size_t{160} << 20;
  /// The budget on one or two threads (two documents hold no more than one thread's reading).
  size_t few_threads_budget = size_t{240} << 20;
  /// The command the no-title note shows: none given, daverova's; empty, no note.
  std::optional<std::string> title_hint;
};

/// The command of kTitleHintVariable when it is set to printable text of at most 4,096
/// bytes (empty when the caller gives the title itself); none otherwise.
std::optional<std::string> title_hint_from_environment();

/// Prints the usage text.
void print_burst_usage(std::ostream& out);

/// Reads the command line into `options`. Returns -1 to go on, or the exit status to end
/// with: 0 after --help and --version (whose texts it prints), 1 after a usage error (with
/// its message on `err`).
int parse_burst_arguments(int argc, const char* const* argv, BurstOptions& options,
                          std::ostream& out, std::ostream& err);

}  // namespace daverova
