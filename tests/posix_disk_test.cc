// The file layer on the real file system: only regular files are read and nothing blocks;
// outputs go to a temporary file renamed over the name when complete, so the name holds its
// previous content or the whole new one, links are replaced and never followed, and a failed
// write leaves nothing behind.
#include "common/posix_disk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;
using daverova_test::list_dir;
using daverova_test::read_file;
using daverova_test::TempDir;
using daverova_test::write_file;

TEST(PosixDisk, ReadsRegularFilesOfAnySizeAndNothingElse) {
  const TempDir dir;
  PosixDisk disk;
  std::string bytes = "stale";
  for (const size_t size : {0u, 1u, 4095u, 65536u, 65537u, 300000u, 1u << 21}) {
    std::string written(size, 'x');
    for (size_t i = 0; i < size; ++i) written[i] = static_cast<char>(i * 7 % 251);
    write_file(dir.path() / "file", written);
    ASSERT_EQ(disk.read_whole_file((dir.path() / "file").string(), bytes, nullptr),
              ReadStatus::kRead);
    EXPECT_TRUE(bytes == written) << "size " << size;
  }
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink("file", dir.path() / "link");
  // A pipe without a writer would block an ordinary open; a device would never end.
  for (const char* name : {"missing", ".", "pipe", "zero"}) {
    const std::string path = (dir.path() / name).string();
    EXPECT_EQ(disk.read_whole_file(path, bytes, nullptr), ReadStatus::kNoFile) << name;
    EXPECT_EQ(bytes, "") << name;
    EXPECT_FALSE(disk.probe(path)) << name;
  }
  EXPECT_TRUE(disk.probe((dir.path() / "file").string()));
  EXPECT_TRUE(disk.probe((dir.path() / "link").string())) << "a link to a file reads the file";
}

// The size a file reports is only a hint: a file of /proc reports 0 and gives its bytes in
// several reads, a network file system may report a stale size. The read goes to the end.
TEST(PosixDisk, AWholeFileReadGoesToTheEndWhateverSizeTheFileReports) {
  // The clock rates of /proc/cpuinfo change from one read to the next; the rest stays.
  const auto steady = [](const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      if (text.compare(start, 7, "cpu MHz") != 0) kept.append(text, start, end - start);
      start = end;
    }
    return kept;
  };
  const std::string expected = steady(read_file("/proc/cpuinfo"));
  if (expected.size() <= 8192) GTEST_SKIP() << "/proc/cpuinfo is too short to show a short read";
  struct stat info {};
  ASSERT_EQ(stat("/proc/cpuinfo", &info), 0);
  ASSERT_EQ(info.st_size, 0) << "the size /proc/cpuinfo reports";
  PosixDisk disk;
  std::string bytes;
  ASSERT_EQ(disk.read_whole_file("/proc/cpuinfo", bytes, nullptr), ReadStatus::kRead);
  EXPECT_EQ(steady(bytes).size(), expected.size());
  EXPECT_TRUE(steady(bytes) == expected);
}

TEST(PosixDisk, AnOutputAppearsWholeWhenClosedAndReplacesALink) {
  const TempDir dir;
  PosixDisk disk;
  const std::string name = (dir.path() / "out.html").string();
  write_file(dir.path() / "target", "the link's target\n");
  fs::create_symlink("target", name);
  {
    const auto output = disk.open_output(name);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->write("new "));
    EXPECT_TRUE(output->write("text\n"));
    EXPECT_TRUE(fs::is_symlink(name)) << "until it is closed the name holds what it held";
    EXPECT_EQ(list_dir(dir.path()).size(), 3u) << "the temporary file stands beside it";
    EXPECT_TRUE(output->close());
  }
  EXPECT_FALSE(fs::is_symlink(name));
  EXPECT_EQ(read_file(name), "new text\n");
  EXPECT_EQ(read_file(dir.path() / "target"), "the link's target\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"out.html", "target"}));
}

TEST(PosixDisk, AnOutputDroppedBeforeItIsClosedLeavesNothing) {
  const TempDir dir;
  PosixDisk disk;
  const std::string name = (dir.path() / "out.html").string();
  write_file(name, "previous\n");
  {
    const auto output = disk.open_output(name);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->write("half"));
  }
  EXPECT_EQ(read_file(name), "previous\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.html"});
}

TEST(PosixDisk, AFailedWriteKeepsThePreviousContentAndLeavesNoTemporaryFile) {
  const TempDir dir;
  PosixDisk disk;
  const std::string name = (dir.path() / "out.html").string();
  write_file(name, "previous\n");
  // A file-size limit makes the write fail as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{4096, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool wrote = true;
  bool closed = true;
  {
    const auto output = disk.open_output(name);
    if (output != nullptr) {
      wrote = output->write(std::string(10000, 'x'));
      closed = output->close();
    }
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(closed);
  EXPECT_EQ(read_file(name), "previous\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.html"});
}

TEST(PosixDisk, SpecialFilesAtAnOutputNameCannotBeOpenedAndStayAsTheyAre) {
  const TempDir dir;
  PosixDisk disk;
  fs::create_directory(dir.path() / "dir.html");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.html").c_str(), 0644), 0);
  for (const char* name : {"dir.html", "pipe.html"}) {
    EXPECT_EQ(disk.open_output((dir.path() / name).string()), nullptr) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "dir.html"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe.html"));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"dir.html", "pipe.html"}));
}

TEST(PosixDisk, ANewOutputGetsTheModeOfANewFileAndAnOldOneKeepsItsMode) {
  const TempDir dir;
  PosixDisk disk;
  const mode_t mask = umask(022);
  const std::string fresh = (dir.path() / "new.html").string();
  const std::string old = (dir.path() / "old.html").string();
  write_file(old, "old\n");
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  PosixDisk masked;  // reads the mask when it is made
  for (const std::string& name : {fresh, old}) {
    const auto output = masked.open_output(name);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->write("x\n"));
    EXPECT_TRUE(output->close());
  }
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(PosixDisk, TheDirectoryLockIsHeldByOneRunAtATime) {
  const TempDir dir;
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  {
    PosixDisk first;
    PosixDisk second;
    EXPECT_TRUE(first.lock());
    EXPECT_FALSE(second.lock()) << "a second lock of the same directory";
  }
  PosixDisk again;
  EXPECT_TRUE(again.lock()) << "the lock goes with the disk that held it";
  fs::current_path(saved);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{}) << "the directory gains no file";
}

}  // namespace
}  // namespace daverova
