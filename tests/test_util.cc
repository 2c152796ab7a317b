/*
 * Gives tests a temporary directory and whole-file reading and writing, in binary mode so that
 * line ends stay as they are.
 */
#include "test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace daverova {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "daverova-XXXXXX").string();
  // ASSERT macros cannot be used in a constructor, so the failure is only recorded.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // Taking the error here keeps remove_all from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace daverova
