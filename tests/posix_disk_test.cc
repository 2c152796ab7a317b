// The file layer on the real file system: what counts as a file that can be read, whole
// reads of any size, and how a failed write shows.
#include "driver/posix_disk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;
using daverova_test::TempDir;
using daverova_test::write_file;

TEST(PosixDisk, ReadsFilesOfAnySizeAndRefusesMissingFilesAndDirectories) {
  const TempDir dir;
  PosixDisk disk;
  std::string bytes = "stale";
  for (const size_t size : {0u, 1u, 4095u, 65536u, 65537u, 300000u, 1u << 21}) {
    std::string written(size, 'x');
    for (size_t i = 0; i < size; ++i) written[i] = static_cast<char>(i * 7 % 251);
    write_file(dir.path() / "file", written);
    ASSERT_EQ(read_whole_file(disk, (dir.path() / "file").string(), bytes), ReadStatus::kRead);
    EXPECT_TRUE(bytes == written) << "size " << size;
  }
  EXPECT_EQ(read_whole_file(disk, (dir.path() / "missing").string(), bytes),
            ReadStatus::kCannotOpen);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(read_whole_file(disk, dir.path().string(), bytes), ReadStatus::kCannotOpen)
      << "a directory is not a readable file";
  EXPECT_TRUE(disk.probe((dir.path() / "file").string()));
  EXPECT_FALSE(disk.probe((dir.path() / "missing").string()));
  EXPECT_FALSE(disk.probe(dir.path().string()));
}

TEST(PosixDisk, OutputsAreCreatedOrTruncatedAndAFailedWriteShows) {
  const TempDir dir;
  PosixDisk disk;
  const std::string name = (dir.path() / "out.html").string();
  write_file(name, std::string(5000, 'x'));
  {
    const auto output = disk.open_output(name);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->write("new\n"));
    EXPECT_TRUE(output->close());
  }
  EXPECT_EQ(daverova_test::read_file(name), "new\n");
  EXPECT_EQ(disk.open_output(dir.path().string()), nullptr) << "a directory cannot be written";

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  const auto full = disk.open_output("/dev/full");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(full->write("line\n"));
  EXPECT_FALSE(full->write("more\n")) << "every write after a failed one fails";
  EXPECT_FALSE(full->close());
}

}  // namespace
}  // namespace daverova
