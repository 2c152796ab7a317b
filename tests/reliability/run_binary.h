#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace daverova::testing {

/// Limits set on the child process before the program starts; 0 leaves a limit as it is.
struct Limits {
  uint64_t address_space = 0;  ///< Bytes of virtual memory (RLIMIT_AS).
  uint64_t file_size = 0;      ///< Largest file the program may write (RLIMIT_FSIZE); a
                               ///< write past it then fails with an error, since SIGXFSZ
                               ///< is ignored.
};

/// What one run of the program left behind besides its files.
struct Outcome {
  int status = -1;       ///< Exit status, or -1 when the program did not exit normally.
  int signal = 0;        ///< Signal that ended it, if any.
  std::string out;       ///< Everything written to standard output.
  std::string err;       ///< Everything written to standard error.
  long peak_rss_kb = 0;  ///< Largest resident set of the program, in KiB.
};

/// A fresh directory under `base`, by default the system's temporary directory, removed
/// with all it holds.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Runs the daverova binary with `args` in `work_dir` under `limits`, through the small
/// limit_run helper. Standard output and error are collected in files outside `work_dir`.
Outcome run_daverova(const std::filesystem::path& work_dir, const std::vector<std::string>& args,
                     const Limits& limits = {});

/// Writes `bytes` to `path`, creating its directory; fails the calling test on error.
void write_file(const std::filesystem::path& path, const std::string& bytes);

/// The whole content of `path`, or "<unreadable>" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// Names of the entries of `dir` (not descending), sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

/// Standard output of a run that ends after the banner.
std::string banner();

}  // namespace daverova::testing
