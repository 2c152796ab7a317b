/*
 * Gives tests their file helpers and turns text into a form that can be compared and read in
 * failure messages. Files are read and written as raw bytes, and stamps tell whether a file was
 * replaced or modified. For a mismatch, line_diff splits both texts into lines, aligns them and
 * prints each through shown and visible, so that control bytes appear as escapes.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace daverova_test {
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  ASSERT_FALSE(stream.fail()) << "cannot write " << path;
}

bool Stamp::operator==(const Stamp& other) const {
  return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

Stamp file_stamp(const fs::path& path) {
  struct stat info {};
  // lstat describes a symbolic link itself, not its target. A path that cannot be examined yields
  // a default Stamp instead of a failure.
  if (lstat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_mtim};
}

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) return "<unreadable>";
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& name : list_dir(dir)) {
    // The prefix is 10 characters long; a shorter name compares unequal.
    if (name.compare(0, 10, ".daverova-") == 0) names.push_back(name);
  }
  return names;
}

std::string visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and print with extra digits; as
    // unsigned it becomes \xC3. A line feed becomes \x0A, and backslashes are doubled to stay
    // distinct from escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t next = text.find(separator, at);
    // Empty parts are kept: "a,,b" split at a comma gives "a", "" and "b", and an empty text gives
    // one empty part. Column positions therefore hold when a field is empty.
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

std::vector<TableCase> read_case_table(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<TableCase> cases;
  std::string line;
  // The count includes skipped comments and blank lines, so number is the line's place in the
  // file, starting at 1.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    cases.push_back({number, split(line, '\t')});
  }
  return cases;
}

namespace {

// Lines of `text` without their line feeds; a last line without one is kept as it is.
std::vector<std::string> split_lines(const std::string& text) {
  // "a\nb" and "a\nb\n" give the same two lines, which is why line_diff checks the final line feed
  // separately.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string shown(const std::string& line) {
  constexpr size_t kHead = 100;
  constexpr size_t kTail = 40;
  // The margin of 20 avoids cutting a line to save a few bytes: 160 bytes are shown whole, 161
  // lose 21. Lengths are counted before escaping, so the printed line can be longer.
  if (line.size() <= kHead + kTail + 20) return visible(line);
  return visible(line.substr(0, kHead)) + "[..." + std::to_string(line.size() - kHead - kTail) +
         " more bytes...]" + visible(line.substr(line.size() - kTail));
}

}  // namespace

std::string line_diff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = split_lines(expected);
  const std::vector<std::string> b = split_lines(actual);
  std::ostringstream diff;
  // The table below needs about one entry per pair of lines, so its memory grows with the product;
  // 2000 by 2000 lines is still aligned.
  if (a.size() * b.size() > 4'000'000) {
    diff << "(too long for a line diff)\n";
    for (const auto& line : a) diff << "-" << shown(line) << "\n";
    for (const auto& line : b) diff << "+" << shown(line) << "\n";
  } else {
    // Longest common subsequence, filled from the ends.
    std::vector<std::vector<size_t>> common(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    // common[i][j] is the length of the longest common subsequence of a from i and b from j. Each
    // entry reads those at i + 1 and j + 1, hence the backward order; the extra row and column
    // stay 0.
    for (size_t i = a.size(); i-- > 0;) {
      for (size_t j = b.size(); j-- > 0;) {
        common[i][j] =
            a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
      }
    }
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
      if (i < a.size() && j < b.size() && a[i] == b[j]) {
        diff << " " << shown(a[i++]) << "\n";
        // On a tie the expected line goes first, so a changed line prints as "-" and then "+".
        // Testing j == b.size() before the table keeps j + 1 within its row.
        ++j;
      } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
        diff << "-" << shown(a[i++]) << "\n";
      } else {
        diff << "+" << shown(b[j++]) << "\n";
      }
    }
  }
  // An empty text counts as properly ended. For "a" against "a\n" the lines match, and only the
  // note about the expected text tells them apart.
  const bool expected_lf = expected.empty() || expected.back() == '\n';
  const bool actual_lf = actual.empty() || actual.back() == '\n';
  if (expected_lf != actual_lf) {
    diff << (expected_lf ? "(actual" : "(expected") << " text has no line feed at its end)\n";
  }
  if (a.empty() && b.empty()) diff << "(both empty)\n";
  return diff.str();
}

}  // namespace daverova_test
