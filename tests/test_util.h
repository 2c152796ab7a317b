#pragma once

#include <string>

namespace daverova {

/// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// Absolute path of the directory.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Writes `bytes` to `path`, replacing the file; fails the test when it cannot.
void write_file(const std::string& path, const std::string& bytes);

/// Reads the whole file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace daverova
