#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace daverova_test {

/// Writes `bytes` to `path`, creating its directory and replacing the file; fails the
/// calling test when it cannot.
void write_file(const std::filesystem::path& path, const std::string& bytes);

/// The whole content of `path`, or "<unreadable>" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// `text` split at each `separator`: one part more than it holds separators.
std::vector<std::string> split(const std::string& text, char separator);

/// One case of a table of cases that the tests of several languages read.
struct TableCase {
  int line = 0;                      ///< Its line in the file, from 1.
  std::vector<std::string> columns;  ///< The line split at its tabs.
};

/// The cases of the table `path`: every line but the empty ones and the comments ("#"
/// first); fails the calling test when the file cannot be read.
std::vector<TableCase> read_case_table(const std::filesystem::path& path);

/// The inode and modification time of a file, which a file left alone keeps.
struct Stamp {
  ino_t inode = 0;      ///< 0 when there is no file
  timespec modified{};  ///< Modification time.
  /// Same inode, same time to the nanosecond.
  bool operator==(const Stamp& other) const;
};

/// The stamp of `path` itself (a link is not followed).
Stamp file_stamp(const std::filesystem::path& path);

/// Names of the entries of `dir` (not descending), sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

/// The names of the temporary files (".daverova-...") that a run has in `dir` now, sorted.
std::vector<std::string> temporaries(const std::filesystem::path& dir);

/// Shows control bytes and bytes from 0x80 on as escapes, so that a stray carriage return
/// or zero byte is visible in a message.
std::string visible(const std::string& text);

/// A line diff of `expected` against `actual`: " " common, "-" expected only, "+" actual
/// only; long lines are shortened in the middle.
std::string line_diff(const std::string& expected, const std::string& actual);

}  // namespace daverova_test
