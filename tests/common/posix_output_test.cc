// Outputs of the file layer written in place (a file with another hard link keeps its inode,
// so that every name of it shows the new content): the file ends where the new content ends,
// whatever the old one held past it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/posix_disk.h"
#include "common/program.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

TEST(PosixOutput, AnOutputWrittenInPlaceEndsWhereItsNewContentEnds) {
  std::string large(200000, 'a');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  std::string large_changed = large.substr(0, 150000);
  large_changed[120000] = '!';
  struct Case {
    const char* what;
    std::string existing;
    std::vector<std::string> pieces;  // the new content, write by write
  } cases[] = {
      {"shorter, other bytes", "the previous content, longer than the new\n", {"new\n"}},
      {"shorter, the start of the old content", "line one\nline two\n", {"line one\n"}},
      {"shorter, the start of the old content in pieces",
       "line one\nline two\n",
       {"line", " one\n"}},
      {"empty", "the previous content\n", {}},
      {"shorter, past the first block",
       large,
       {large_changed.substr(0, 70000), large_changed.substr(70000)}},
      {"a large start of the old content", large, {large.substr(0, 100000)}},
      {"longer", "old\n", {"the new content\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const fs::path name = dir.path() / "out.html";
    const fs::path link = dir.path() / "other-name.html";
    write_file(name, c.existing);
    fs::create_hard_link(name, link);
    const Stamp before = file_stamp(name);
    std::string expected;
    {
      daverova::PosixDisk disk;
      const auto output = disk.open_output(name.string());
      ASSERT_NE(output, nullptr);
      for (const std::string& piece : c.pieces) {
        EXPECT_TRUE(output->write(piece));
        expected += piece;
      }
      EXPECT_TRUE(output->close());
    }
    EXPECT_EQ(file_stamp(name).inode, before.inode) << "written in place";
    const std::string got = read_file(name);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the new content and nothing of the old after it";
    EXPECT_TRUE(read_file(link) == expected) << "the other name shows the same";
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
  }
}

// An output that cannot be opened says why, as a failed write does (a page of the burst on a
// disk without a free inode once said only its name).
TEST(PosixOutput, AnOutputThatCannotBeOpenedGivesItsReason) {
  const TempDir dir;
  fs::create_directory(dir.path() / "folder");
  write_file(dir.path() / "file", "a file, not a folder\n");
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {"missing/out.html", "No such file or directory"},
      {"folder", "Is a directory"},
      {"file/out.html", "Not a directory"},
      {std::string(300, 'n') + ".html", "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daverova::PosixDisk disk;
    const std::string name = (dir.path() / c.name).string();
    EXPECT_EQ(daverova::write_output(disk, name, "bytes", c.name),
              "Error: Unable to open output file: " + c.name + " (" + c.reason + ")");
    errno = 0;
    EXPECT_EQ(disk.open_output(name), nullptr);
    EXPECT_EQ(errno != 0 ? std::string(std::strerror(errno)) : "", c.reason);
  }
  EXPECT_EQ(fs::file_size(dir.path() / "file"), 21U);
}

}  // namespace
}  // namespace daverova_test
