#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"
#include "index/extract.h"

namespace daverova {

/// What a run of the index builder works with, so that tests can hand it files in memory
/// and an extractor of their own.
struct IndexEnvironment {
  Disk& disk;         ///< Page files, doc_data.txt and the index files.
  Extractor extract;  ///< Reads the text of one page PDF; called from several threads.
  /// Makes the folder `name` or accepts it when it is a folder already: 0, or the system's
  /// reason (an errno value) when it cannot be made, ENOTDIR when something else stands there
  /// (a link, a file).
  std::function<int(const std::string& name)> make_folder;
  std::ostream& out;  ///< Standard output: the closing line, --help, --version.
  std::ostream& err;  ///< Standard error: errors, warnings and the progress line.
  /// The names in the folder `name`, without "." and ".."; empty when it holds none or cannot
  /// be read. Without it, nothing of search/ is removed.
  std::function<std::vector<std::string>(const std::string& name)> list_folder = nullptr;
  /// Removes `name`, with everything in it when it is a folder, never following a link; false
  /// when something of it stays.
  std::function<bool(const std::string& name)> remove_tree = nullptr;
  /// Writes the file `name` (in a folder made by this run) whole, a new one or one that
  /// make_new made; 0, or the system's reason (an errno value). Called from several threads
  /// at once. Without it the files go through `disk`, one at a time.
  std::function<int(const std::string& name, std::string_view bytes)> write_new = nullptr;
  /// Makes the empty file `name` (in a folder made by this run), which write_new writes at
  /// the end; 0, or the system's reason. Called from several threads at once, while the pages
  /// are read: a folder takes one new file at a time, and the files made then leave the end
  /// of the run only their writing. Without it (or without write_new) none is made early.
  std::function<int(const std::string& name)> make_new = nullptr;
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
