#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

namespace daverova_test {

/// One way in which another program changes a file.
struct FileChange {
  const char* what;
  /// Makes `file` hold `bytes` in this way, or, where `removes`, leaves no file under the
  /// name. Written in place, `bytes` must be at least as long as what the file held.
  std::function<void(const std::filesystem::path& file, const std::string& bytes)> make;
  bool removes = false;
};

/// Each kind of change that must show at the next table of contents: a write in place, a
/// truncation and a write, another file renamed over the name, a deletion, a deletion and
/// a new file under the name.
inline const std::vector<FileChange>& FileChanges() {
  namespace fs = std::filesystem;
  static const std::vector<FileChange> changes = {
      {"written in place",
       [](const fs::path& file, const std::string& bytes) {
         std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
         stream.seekp(0);
         stream << bytes;
       }},
      {"truncated and written",
       [](const fs::path& file, const std::string& bytes) {
         std::ofstream(file, std::ios::trunc | std::ios::binary) << bytes;
       }},
      {"renamed over",
       [](const fs::path& file, const std::string& bytes) {
         const fs::path other = file.parent_path() / "renamed-over.tmp";
         write_file(other, bytes);
         fs::rename(other, file);
       }},
      {"deleted", [](const fs::path& file, const std::string&) { fs::remove(file); }, true},
      {"deleted and created again",
       [](const fs::path& file, const std::string& bytes) {
         fs::remove(file);
         write_file(file, bytes);
       }},
  };
  return changes;
}

}  // namespace daverova_test
