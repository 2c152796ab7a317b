#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "common/disk.h"
#include "index/extract.h"

namespace daverova {

/// What a run of the index builder works with, so that tests can hand it files in memory
/// and an extractor of their own.
struct IndexEnvironment {
  Disk& disk;         ///< Page files, doc_data.txt and the index files.
  Extractor extract;  ///< Reads the text of one page PDF; called from several threads.
  /// Makes the folder `name` or accepts it when it is a folder already; false when it
  /// cannot be made or something else stands there (a link, a file).
  std::function<bool(const std::string& name)> make_folder;
  std::ostream& out;  ///< Standard output: the closing line, --help, --version.
  std::ostream& err;  ///< Standard error: errors, warnings and the progress line.
  /// Where the threads read the page files, when not from `disk`: a second disk object lets
  /// them read while the text files are written, each object used by one thread at a time.
  Disk* pages = nullptr;
  bool terminal = false;    ///< Standard error is a terminal: show the progress line.
  unsigned processors = 1;  ///< Threads when --jobs is not given.
};

/// Writes the usage text of daverova-index.
void print_index_usage(std::ostream& out);

/// Runs daverova-index with the command line `argv`; returns the exit status, 0 when every
/// page was indexed and 1 otherwise.
int run_index(int argc, const char* const* argv, IndexEnvironment& env);

}  // namespace daverova
