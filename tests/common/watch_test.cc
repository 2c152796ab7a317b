// The two signs of a change that watching the data file relies on, on the real file system:
// the change notifications, which see every change made through this kernel's file calls,
// and the stamp of the name (device, inode, size, change and modification time), which sees
// what the notifications do not: a file mounted over the name, asynchronous writes, writes
// through a loop device. Then the rules of PosixDisk::watch, which gives a watch only where
// both can be trusted.
#include "common/watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/aio_abi.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "common/posix_disk.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/watching.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;
using daverova_test::TempDir;
using daverova_test::wait_until_watchable;
using daverova_test::write_file;

TEST(ChangeNotifier, EveryChangeOfTheFileCountsAnEventAndReadingNone) {
  struct Case {
    const char* what;
    // Makes the change; returns a descriptor to close once the events are counted, or -1.
    std::function<int(const std::string& path)> act;
    bool change;
  };
  const Case cases[] = {
      // The writer's close would make an event of its own: the write alone must count.
      {"written in place by a writer that keeps it open",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
         EXPECT_EQ(pwrite(fd, "X", 1, 0), 1);
         return fd;
       },
       true},
      {"mode changed", [](const std::string& path) { return chmod(path.c_str(), 0600) - 1; }, true},
      {"times set",
       [](const std::string& path) { return utimensat(AT_FDCWD, path.c_str(), nullptr, 0) - 1; },
       true},
      {"renamed away",
       [](const std::string& path) {
         fs::rename(path, path + ".away");
         return -1;
       },
       true},
      {"another file renamed over it",
       [](const std::string& path) {
         write_file(path + ".new", "other\n");
         fs::rename(path + ".new", path);
         return -1;
       },
       true},
      {"deleted",
       [](const std::string& path) {
         fs::remove(path);
         return -1;
       },
       true},
      {"read",
       [](const std::string& path) {
         daverova_test::read_file(path);
         return -1;
       },
       false},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const std::string path = (dir.path() / "doc_data.txt").string();
    write_file(path, "BookmarkTitle: A\n");
    ChangeNotifier notifier;
    const int wd = notifier.add(path);
    ASSERT_GE(wd, 0) << c.what;
    const uint64_t before = notifier.events(wd);
    const int fd = c.act(path);
    if (c.change) {
      EXPECT_GT(notifier.events(wd), before) << c.what;
    } else {
      EXPECT_EQ(notifier.events(wd), before) << c.what;
    }
    if (fd >= 0) close(fd);
    notifier.remove(wd);
  }
}

// Events lost to a full queue may have been any watch's: every watch counts one.
TEST(ChangeNotifier, AFullQueueCountsForEveryWatch) {
  const TempDir dir;
  const std::string quiet = (dir.path() / "doc_data.txt").string();
  const std::string busy = (dir.path() / "busy.txt").string();
  write_file(quiet, "quiet\n");
  write_file(busy, "busy\n");
  long queue = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  ChangeNotifier notifier;
  const int quiet_wd = notifier.add(quiet);
  const int busy_wd = notifier.add(busy);
  ASSERT_GE(quiet_wd, 0);
  ASSERT_GE(busy_wd, 0);
  const uint64_t before = notifier.events(quiet_wd);
  // Alternate writes and mode changes, so that no two queued events are alike and merged.
  const int fd = open(busy.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (long i = 0; i <= queue; ++i) {
    ASSERT_EQ(pwrite(fd, "b", 1, 0), 1);
    ASSERT_EQ(fchmod(fd, i % 2 == 0 ? 0600 : 0644), 0);
  }
  close(fd);
  EXPECT_GT(notifier.events(quiet_wd), before) << "after " << 2 * (queue + 1) << " events";
  notifier.remove(quiet_wd);
  notifier.remove(busy_wd);
}

// Two watches of one file share the kernel's watch; the one left keeps seeing changes.
TEST(ChangeNotifier, TwoWatchesOfOneFileStandTogether) {
  const TempDir dir;
  const std::string path = (dir.path() / "doc_data.txt").string();
  write_file(path, "one\n");
  ChangeNotifier notifier;
  const int first = notifier.add(path);
  const int second = notifier.add(path);
  ASSERT_GE(first, 0);
  ASSERT_EQ(second, first);
  const uint64_t before = notifier.events(second);
  notifier.remove(first);
  write_file(path, "two\n");
  EXPECT_GT(notifier.events(second), before);
  notifier.remove(second);
}

// A watch only where both signs can be trusted: on a regular file that is its own name, on
// a local file system, with times older than the last tick of the clock.
TEST(PosixWatch, AWatchIsGivenOnlyWhereBothSignsCanBeTrusted) {
  const TempDir dir;
  const std::string file = (dir.path() / "doc_data.txt").string();
  write_file(file, "BookmarkTitle: A\n");
  fs::create_symlink("doc_data.txt", dir.path() / "link.txt");
  fs::create_directory(dir.path() / "dir.txt");
  PosixDisk disk;
  EXPECT_EQ(disk.watch(file), nullptr) << "a file written moments ago";
  ASSERT_TRUE(wait_until_watchable(file));
  EXPECT_NE(disk.watch(file), nullptr) << "the same file a little later";
  for (const char* name : {"link.txt", "dir.txt", "missing.txt"}) {
    EXPECT_EQ(disk.watch((dir.path() / name).string()), nullptr) << name;
  }
}

// A file system whose notifications are not relied on (ramfs: not in the list of local file
// systems) gives no watch. Needs a mount namespace of its own, where the test may mount.
TEST(PosixWatch, NoWatchOnAFileSystemOutsideTheList) {
  const TempDir dir;
  const std::string result = daverova_test::in_mount_namespace([&]() -> std::string {
    if (mount("none", dir.path().c_str(), "ramfs", 0, nullptr) != 0) {
      return std::string("SKIP: cannot mount ramfs: ") + std::strerror(errno);
    }
    const std::string file = (dir.path() / "doc_data.txt").string();
    write_file(file, "BookmarkTitle: A\n");
    if (!wait_until_watchable(file)) return "the file's times do not age";
    PosixDisk disk;
    return disk.watch(file) == nullptr ? "" : "a watch on ramfs";
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace daverova
