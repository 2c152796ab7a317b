#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "common/disk.h"

namespace daverova {

/// What a burst does to its folder beyond writing outputs through the file layer.
class BurstFolder {
 public:
  virtual ~BurstFolder() = default;

  /// Creates `folder` (and the folders above it) when missing and makes it the working
  /// directory; false when it cannot, with the reason in `err`.
  virtual bool enter(const std::string& folder, std::string* err) = 0;

  /// How removing a page file of an earlier burst ended.
  enum class Removal {
    kRemoved,  ///< A file or a link stood there and is gone.
    kAbsent,   ///< Nothing stood there.
    kKept,     ///< Something else stands there (a directory): daverova does not count it.
    kFailed,   ///< A file stands there and could not be removed.
  };

  /// Removes the page file `name` of the working directory, never what a link names.
  virtual Removal remove(const std::string& name) = 0;
};

/// Settings of one burst, from the command line.
struct BurstOptions {
  std::string input;         ///< The PDF to burst.
  std::string folder = ".";  ///< Where the burst goes.
  std::string base;          ///< Address that links to pages begin with; empty: relative.
  unsigned jobs = 0;         ///< Threads that write pages; 0: one per processor.
  bool progress = false;     ///< Whether a progress line is shown on standard error.
  bool exiting = false;      ///< Whether the process ends right after (run_burst's case).
};

/// Prints the usage text.
void print_burst_usage(std::ostream& out);

/// Reads the command line into `options`. Returns -1 to go on, or the exit status to end
/// with: 0 after --help and --version (whose texts it prints), 1 after a usage error (with
/// its message on `err`).
int parse_burst_arguments(int argc, const char* const* argv, BurstOptions& options,
                          std::ostream& out, std::ostream& err);

/// Bursts `options.input` into `options.folder`: one PDF per page, links into the document
/// rewritten to the pages' reading views, page files of a longer earlier burst removed,
/// then doc_data.txt. The input is read through `disk` before the folder is entered, the
/// outputs written through it after. Nothing is written when the input cannot be read as a
/// PDF. Returns the exit status: 0, or 1 after a failure reported on `err`.
int burst(const BurstOptions& options, Disk& disk, BurstFolder& folder, std::ostream& out,
          std::ostream& err);

/// The whole run from the command line: parse_burst_arguments, then burst, with a progress
/// line on `err` when `progress` is set (standard error is a terminal).
int run_burst(int argc, const char* const* argv, Disk& disk, BurstFolder& folder, std::ostream& out,
              std::ostream& err, bool progress);

}  // namespace daverova
