#pragma once

#include <filesystem>

namespace daverova_test {

/// A fresh directory under `base` (by default the system's temporary directory), removed
/// with everything in it when the object goes, also what a test left without permissions.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// Absolute path of the directory.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace daverova_test
