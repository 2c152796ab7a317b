// The file layer on the real file system: only regular files are read and nothing blocks;
// outputs go to a temporary file renamed over the name when complete, so the name holds its
// previous content or the whole new one, links are replaced and never followed, and a failed
// write leaves nothing behind.
#include "common/posix_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;
using daverova_test::file_stamp;
using daverova_test::list_dir;
using daverova_test::read_file;
using daverova_test::Stamp;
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
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{".daverova.lock"})
      << "the directory gains its lock file and nothing else";
  EXPECT_EQ(read_file(dir.path() / ".daverova.lock"), "");
}

// An output whose content equals the existing file leaves it untouched; any difference,
// wherever it lies, replaces it. The new content is handed over in pieces, as the expander
// does, some of them larger than the blocks the comparison reads.
TEST(PosixDisk, AnOutputEqualToTheExistingFileLeavesItUntouched) {
  std::string large(200000, 'a');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  const auto changed_at = [](std::string text, size_t at) {
    text[at] = static_cast<char>(text[at] ^ 1);
    return text;
  };
  const std::string page = "<p>page</p>\n";
  const std::string far_change = changed_at(large, 150000);
  struct Case {
    const char* name;
    std::string existing;
    std::vector<std::string> pieces;  // the new content, write by write
    bool untouched;
  } cases[] = {
      {"the same bytes", page, {page}, true},
      {"the same bytes in pieces", page, {"<p>pa", "", "ge</p>", "\n"}, true},
      {"both empty", "", {}, true},
      {"the same large file", large, {large.substr(0, 70000), large.substr(70000)}, true},
      {"first byte differs", page, {changed_at(page, 0)}, false},
      {"middle byte differs", page, {changed_at(page, 5)}, false},
      {"last byte differs", page, {changed_at(page, page.size() - 1)}, false},
      {"a byte differs past the first block",
       large,
       {far_change.substr(0, 100000), far_change.substr(100000)},
       false},
      {"the last byte of a large file differs",
       large,
       {large.substr(0, 1000), changed_at(large, large.size() - 1).substr(1000)},
       false},
      {"the existing file is a prefix", page.substr(0, 5), {page}, false},
      {"the existing file is longer", page + "more", {page}, false},
      {"the new content is empty", page, {}, false},
      {"the existing file is empty", "", {page}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    PosixDisk disk;
    const std::string name = (dir.path() / "out.html").string();
    write_file(name, c.existing);
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), past, 0), 0);
    const Stamp before = file_stamp(name);
    std::string expected;
    {
      const auto output = disk.open_output(name);
      ASSERT_NE(output, nullptr);
      for (const std::string& piece : c.pieces) {
        EXPECT_TRUE(output->write(piece));
        expected += piece;
      }
      EXPECT_TRUE(output->close());
    }
    EXPECT_TRUE(read_file(name) == expected) << "the new content is there";
    EXPECT_EQ(file_stamp(name) == before, c.untouched) << "left alone, modification time and all";
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.html"});
  }
}

// Only an existing regular file is compared: a link at the name is replaced even when what it
// names holds the same bytes, and what it names stays as it is.
TEST(PosixDisk, ALinkToAnEqualFileIsStillReplaced) {
  const TempDir dir;
  PosixDisk disk;
  const std::string name = (dir.path() / "out.html").string();
  write_file(dir.path() / "target", "same\n");
  fs::create_symlink("target", name);
  const Stamp target = file_stamp((dir.path() / "target").string());
  {
    const auto output = disk.open_output(name);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->write("same\n"));
    EXPECT_TRUE(output->close());
  }
  EXPECT_FALSE(fs::is_symlink(name));
  EXPECT_EQ(read_file(name), "same\n");
  EXPECT_TRUE(file_stamp((dir.path() / "target").string()) == target);
}

// A rename that fails (here: a directory took the name meanwhile) fails the output with its
// reason, and the temporary file goes.
TEST(PosixDisk, AFailedRenameIsAFailureWithItsReason) {
  const TempDir dir;
  PosixDisk disk;
  const std::string name = (dir.path() / "out.html").string();
  const auto output = disk.open_output(name);
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->write("new\n"));
  fs::create_directory(name);
  write_file(fs::path(name) / "inside", "x");
  EXPECT_FALSE(output->close());
  EXPECT_TRUE(output->error() == EISDIR || output->error() == ENOTEMPTY) << output->error();
  EXPECT_TRUE(fs::is_directory(name));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.html"});
}

// Leftover temporary files of earlier runs go once the lock is held; nothing else does.
TEST(PosixDisk, TheLockRemovesLeftoverTemporaryFilesAndNothingElse) {
  const TempDir dir;
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  for (const char* name : {".daverova-123-0.tmp", ".daverova-7-4567.tmp"}) write_file(name, "x");
  for (const char* name : {".daverova-12.tmp", ".daverova-1-2.tmp.html", ".daverova--1.tmp",
                           "daverova-1-2.tmp", ".daverova-1-2x.tmp"}) {
    write_file(name, "kept");
  }
  fs::create_directory(".daverova-5-5.tmp");
  fs::create_symlink("/nonexistent", ".daverova-6-6.tmp");
  {
    PosixDisk disk;
    EXPECT_TRUE(disk.lock());
    EXPECT_EQ(disk.lock_problem(), "");
  }
  fs::current_path(saved);
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{".daverova--1.tmp", ".daverova-1-2.tmp.html",
                                      ".daverova-1-2x.tmp", ".daverova-12.tmp", ".daverova-5-5.tmp",
                                      ".daverova-6-6.tmp", ".daverova.lock", "daverova-1-2.tmp"}));
}

}  // namespace
}  // namespace daverova
