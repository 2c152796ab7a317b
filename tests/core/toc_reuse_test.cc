// The table of contents keeps the build of the previous call and hands it out again when the
// data file is unchanged; these tests change the file between calls in the ways that a
// change notification or a slice-by-slice comparison could miss, on the real file system.
// Each runs twice: with the disk's change notification, and without it, where every call
// reads and compares the file.
#include "render/toc_reuse.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/aio_abi.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/data_file.h"
#include "common/posix_disk.h"
#include "render/toc_html.h"
#include "support/burst_data.h"
#include "support/file_changes.h"
#include "support/files.h"
#include "support/memory_disk.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/watching.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;

// The real file system, with its change notifications or without them (as on a file
// system whose notifications are not relied on), counting the reads of the data file. A
// hook may change the file right after a read, as a writer working during the read would.
class TestDisk : public PosixDisk {
 public:
  explicit TestDisk(bool watched) : watched_(watched) {}

  std::unique_ptr<FileWatch> watch(const std::string& name) override {
    return watched_ ? PosixDisk::watch(name) : nullptr;
  }
  ReadStatus read_whole_file(const std::string& name, std::string& bytes,
                             std::string* err) override {
    ++reads;
    const ReadStatus status = PosixDisk::read_whole_file(name, bytes, err);
    if (after_read) std::exchange(after_read, nullptr)();
    return status;
  }

  int reads = 0;
  std::function<void()> after_read;  ///< Called once, after the next read.

 private:
  const bool watched_;
};

class TocReuseTest : public testing::TestWithParam<bool> {
 public:
  TocReuseTest()
      : path_((dir_.path() / "doc_data.txt").string()),
        disk_(std::make_unique<TestDisk>(watched())) {}

  static bool watched() { return GetParam(); }

  // Writes the data file; watched, waits until its times are old enough for a watch, so
  // that the next call sets one (a link is never watched).
  void write(const std::string& bytes) {
    daverova_test::write_file(path_, bytes);
    settle();
  }
  void settle() {
    if (watched() && fs::is_regular_file(fs::symlink_status(path_))) {
      ASSERT_TRUE(daverova_test::wait_until_watchable(path_));
    }
  }

  struct Built {
    std::string text;
    std::string err;
  };

  Built call(std::string_view prefix = "toc.side.", std::string_view target = "side") {
    Built built{"[before]", ""};
    std::ostringstream err;
    build_toc_html(built.text, path_, prefix, target, *disk_, reuse_, err);
    built.err = err.str();
    return built;
  }

  // What a build from scratch gives for `bytes`.
  static Built fresh(std::string bytes, std::string_view prefix = "toc.side.",
                     std::string_view target = "side") {
    Built built{"[before]", ""};
    std::ostringstream err;
    fold_crlf(bytes);
    build_toc_from_bytes(built.text, bytes, prefix, target, err);
    built.err = err.str();
    return built;
  }

  const daverova_test::TempDir dir_;
  const std::string path_;
  const std::unique_ptr<TestDisk> disk_;
  TocReuse reuse_;
};

INSTANTIATE_TEST_SUITE_P(Watched, TocReuseTest, testing::Values(true));
INSTANTIATE_TEST_SUITE_P(Unwatched, TocReuseTest, testing::Values(false));

std::string record(const std::string& title, int level, int page) {
  return daverova_test::BookmarkRecord(title, level, page);
}

// A data file of several slices of the reader: bookmarks at the start, then page-media
// groups, then one more bookmark at the very end.
std::string big_file(const std::string& last_title) {
  std::string bytes = "InfoKey: Title\nInfoValue: Big\nNumberOfPages: 9000\n";
  bytes += record("First", 1, 1) + record("Second", 2, 2);
  for (int page = 1; page <= 9000; ++page) {
    bytes += "PageMediaBegin\nPageMediaNumber: " + std::to_string(page) +
             "\nPageMediaRotation: 0\nPageMediaRect: 0 0 612 792\n";
  }
  return bytes + record(last_title, 1, 9000);
}

TEST_P(TocReuseTest, EveryCallShowsTheBytesItRead) {
  const std::string big = big_file("Last");
  ASSERT_GT(big.size(), 300'000u);
  std::string changed_first = big;
  changed_first[big.find("First")] = 'f';
  std::string changed_middle = big;
  changed_middle.replace(big.find("PageMediaNumber: 4500"), 21, "BookmarkTitle: Middle");
  std::string changed_last = big;
  changed_last[big.size() - 30] = 'l';  // in the title of the last bookmark

  struct Step {
    const char* what;
    std::string bytes;
  };
  const std::vector<Step> steps = {
      {"small file", record("One", 1, 1)},
      {"same small file again", record("One", 1, 1)},
      {"one byte changed, same size", record("Two", 1, 1)},
      {"big file", big},
      {"big file again", big},
      {"first slice changed", changed_first},
      {"back to the big file", big},
      {"middle slice changed", changed_middle},
      {"last slice changed", changed_last},
      {"one byte longer", changed_last + "\n"},
      {"one byte shorter", changed_last},
      {"cut in the middle of a slice", changed_last.substr(0, 100'000)},
      {"cut on a slice boundary", changed_last.substr(0, 65'536)},
      {"two slices exactly", changed_last.substr(0, 131'072)},
      {"empty", ""},
      {"empty again", ""},
      {"line ends with carriage returns",
       "BookmarkTitle: CR\r\nBookmarkLevel: 2\r\n"
       "BookmarkPageNumber: 3\r\n"},
      {"the same without them", "BookmarkTitle: CR\nBookmarkLevel: 2\nBookmarkPageNumber: 3\n"},
      {"big file at last", big},
  };
  for (const Step& step : steps) {
    write(step.bytes);
    const Built expected = fresh(step.bytes);
    for (int round = 0; round < 2; ++round) {
      const Built got = call();
      EXPECT_EQ(got.text, expected.text) << step.what << ", call " << round + 1;
      EXPECT_EQ(got.err, expected.err) << step.what << ", call " << round + 1;
    }
  }
}

TEST_P(TocReuseTest, LinkStylesOfOneFileAreBuiltEachFromTheSameBookmarks) {
  const std::string bytes = record("A & B", 1, 4) + record("<C>", 3, 12345);
  write(bytes);
  struct Style {
    const char* prefix;
    const char* target;
  };
  const Style styles[] = {
      {"toc.side.", "side"}, {"", "_top"}, {"toc.", "_top"}, {"", "_top"}, {"toc.side.", "side"},
  };
  for (const Style& style : styles) {
    const Built got = call(style.prefix, style.target);
    const Built expected = fresh(bytes, style.prefix, style.target);
    EXPECT_EQ(got.text, expected.text) << style.prefix << " " << style.target;
    EXPECT_NE(got.text.find(std::string("pg_0004.") + style.prefix + "html\" target=\"" +
                            style.target + "\""),
              std::string::npos)
        << style.prefix << " " << style.target;
  }
}

TEST_P(TocReuseTest, MessagesOfADefectiveFileComeAgainAtEveryCall) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"no level tag", record("Good", 1, 1) + "BookmarkTitle: Bad\nBookmarkPage: 2\n",
       "Error: Unexpected matter in burst data file; expected bookmark level.\n"},
      {"level not a number", record("Good", 1, 1) + "BookmarkTitle: Bad\nBookmarkLevel: x\n",
       "Error: Unexpected end of burst data file.\n"},
      {"no page-number tag", record("Good", 2, 1) + "BookmarkTitle: Bad\nBookmarkLevel: 1\n",
       "Error: Unexpected matter in burst data file; expected bookmark page number.\n"},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    const Built expected = fresh(c.bytes);
    ASSERT_EQ(expected.err, c.message) << c.what;
    for (int round = 0; round < 3; ++round) {
      const Built got = call();
      EXPECT_EQ(got.err, c.message) << c.what << ", call " << round + 1;
      EXPECT_EQ(got.text, expected.text) << c.what << ", call " << round + 1;
    }
  }
}

TEST_P(TocReuseTest, AFileThatCannotBeReadGivesNothingAndIsReadAgainLater) {
  const std::string bytes = record("Kept", 1, 2);
  write(bytes);
  const Built first = call();
  fs::remove(path_);
  const Built missing = call();
  EXPECT_EQ(missing.text, "[before]");
  EXPECT_EQ(missing.err, "Error: unable to open burst data file: " + path_ + "\n");
  fs::create_directory(path_);
  const Built directory = call();
  EXPECT_EQ(directory.text, "[before]");
  EXPECT_EQ(directory.err, missing.err);
  fs::remove(path_);
  write(bytes);
  const Built again = call();
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(again.err, "");
}

TEST_P(TocReuseTest, TwoCallsOnTheSameFileGiveTheSameTextAndAChangeShowsAtOnce) {
  write(record("One", 1, 1));
  Built first{"kept ", ""};
  std::ostringstream err;
  build_toc_html(first.text, path_, "", "_top", *disk_, reuse_, err);
  EXPECT_EQ(first.text,
            "kept \n<div class=\"li-0\"><a href=\"pg_0001.html\" target=\"_top\">One</a></div>");
  const Built again = call("", "_top");
  EXPECT_EQ(again.text, "[before]" + first.text.substr(5));

  write(record("Two", 1, 2) + "BookmarkTitle: Bad\n");
  const Built changed = call("", "_top");
  EXPECT_EQ(changed.text,
            "[before]\n<div class=\"li-0\"><a href=\"pg_0002.html\" target=\"_top\">Two</a></div>");
  EXPECT_EQ(changed.err, "Error: Unexpected matter in burst data file; expected bookmark level.\n");
}

// A table of several megabytes is not kept between calls, so that the reuse never doubles
// the memory such a table needs; every call and every link style still gives what a build
// from the bytes gives. Smaller tables are kept.
TEST_P(TocReuseTest, LargeTablesAreNotKeptSmallOnesAre) {
  std::string data;
  for (int i = 0; i < 60000; ++i) data += record("Bookmark " + std::to_string(i), 2, 7);
  write(data);
  for (const char* prefix : {"toc.side.", "", "toc.side."}) {
    const Built expected = fresh(data, prefix, "t");
    ASSERT_GT(expected.text.size(), 4u << 20);
    EXPECT_TRUE(call(prefix, "t").text == expected.text) << "prefix " << prefix;
    EXPECT_EQ(reuse_.kept_text_bytes(), 0u) << "prefix " << prefix;
  }
  write(record("Small", 1, 1));
  const Built small = call();
  EXPECT_EQ(small.text, fresh(record("Small", 1, 1)).text);
  EXPECT_EQ(reuse_.kept_text_bytes(), small.text.size() - 8);
}

// The kept texts are bounded in number too, whatever link styles a caller asks for.
TEST_P(TocReuseTest, KeptLinkStylesAreBounded) {
  write(record("A", 1, 1));
  size_t most = 0;
  for (int style = 0; style < 100; ++style) {
    const std::string target = "t" + std::to_string(style);
    EXPECT_EQ(call("", target).text, fresh(record("A", 1, 1), "", target).text);
    most = std::max(most, reuse_.kept_text_bytes());
  }
  const size_t one = fresh(record("A", 1, 1), "", "t10").text.size() - 8;
  EXPECT_LE(most, 8 * one);
}

// Every way another program changes a file shows at the next call: a write in place of
// the same size, a truncation, a rename over the name, a deletion and a new file under the
// name, and a link put in its place.
TEST_P(TocReuseTest, EveryKindOfChangeShowsAtTheNextCall) {
  const std::string one = record("One", 1, 1);
  const std::string two = record("Two", 1, 1);  // the same size
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string bytes;  // what the file holds afterwards; empty: there is none
  };
  const std::string other = (dir_.path() / "other.txt").string();
  std::vector<Step> steps;
  // The kinds of change every reader must see, each from `one` to `two` (of the same size).
  for (const daverova_test::FileChange& kind : daverova_test::FileChanges()) {
    steps.push_back(
        {kind.what, [this, &kind, &two] { kind.make(path_, two); }, kind.removes ? "" : two});
    steps.push_back({"written anew", [&] { write(one); }, one});
  }
  // Links, and a truncation to nothing.
  steps.insert(
      steps.end(),
      {
          {"replaced by a link",
           [&] {
             daverova_test::write_file(other, record("Linked", 3, 9));
             fs::remove(path_);
             fs::create_symlink("other.txt", path_);
           },
           record("Linked", 3, 9)},
          {"the link's target written", [&] { daverova_test::write_file(other, one); }, one},
          {"a plain file again",
           [&] {
             fs::remove(path_);
             write(two);
           },
           two},
          {"truncated", [&] { std::ofstream(path_, std::ios::trunc | std::ios::binary); }, "\n"},
      });
  write(one);
  EXPECT_EQ(call().text, fresh(one).text);
  for (const Step& step : steps) {
    step.change();
    if (!step.bytes.empty()) settle();
    for (int round = 0; round < 2; ++round) {
      const Built got = call();
      if (step.bytes.empty()) {
        EXPECT_EQ(got.text, "[before]") << step.what;
        EXPECT_EQ(got.err, "Error: unable to open burst data file: " + path_ + "\n") << step.what;
      } else {
        const std::string bytes = step.bytes == "\n" ? "" : step.bytes;
        EXPECT_EQ(got.text, fresh(bytes).text) << step.what << ", call " << round + 1;
        EXPECT_EQ(got.err, fresh(bytes).err) << step.what << ", call " << round + 1;
      }
    }
  }
}

// Watched, an unchanged file is read once; unwatched, at every call.
TEST_P(TocReuseTest, AnUnchangedFileIsReadAgainOnlyWhenItIsNotWatched) {
  write(record("One", 1, 1));
  if (watched()) {
    ASSERT_NE(disk_->PosixDisk::watch(path_), nullptr) << "a watch on " << path_;
  }
  for (int round = 0; round < 4; ++round) EXPECT_EQ(call().text, fresh(record("One", 1, 1)).text);
  EXPECT_EQ(disk_->reads, watched() ? 1 : 4);
}

// A change made while the file is read, or right after, shows at the next call: the watch
// is set before the read. The change ages past the clock's tick before the call returns, so
// that a watch set after the read would trust the changed file's stamp.
TEST_P(TocReuseTest, AChangeRightAfterTheReadShowsAtTheNextCall) {
  write(record("One", 1, 1));
  disk_->after_read = [this] {
    daverova_test::write_file(path_, record("Two", 1, 1));
    settle();
  };
  EXPECT_EQ(call().text, fresh(record("One", 1, 1)).text);
  EXPECT_EQ(call().text, fresh(record("Two", 1, 1)).text);
}

// Changes that make no change notification show at the next call all the same, by the
// stamp of the name: a file mounted over the name, asynchronous writes by a writer that
// keeps the file open, writes through a loop device on the file.
TEST_P(TocReuseTest, ChangesWithoutANotificationShowAtTheNextCall) {
  // Two blocks of a loop device.
  const std::string one = record("One", 1, 1) + std::string(1024 - record("One", 1, 1).size(), ' ');
  const std::string two = record("Two", 1, 1) + std::string(1024 - record("Two", 1, 1).size(), ' ');
  struct Step {
    const char* what;
    // Changes the data file from `one` to `two`: "" once done, "SKIP: reason" where it
    // cannot be done here, or a failure text.
    std::function<std::string()> change;
  };
  int writer = -1;  // the asynchronous writer's descriptor, closed after the check
  const std::vector<Step> steps = {
      {"asynchronous write (io_submit) by a writer that keeps the file open",
       [&]() -> std::string {
         writer = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
         aio_context_t context = 0;
         if (writer < 0 || syscall(SYS_io_setup, 1, &context) != 0) return "io_setup failed";
         iocb request{};
         request.aio_fildes = static_cast<uint32_t>(writer);
         request.aio_lio_opcode = IOCB_CMD_PWRITE;
         request.aio_buf = reinterpret_cast<uintptr_t>(two.data());
         request.aio_nbytes = two.size();
         iocb* requests[] = {&request};
         io_event done{};
         const bool written = syscall(SYS_io_submit, context, 1, requests) == 1 &&
                              syscall(SYS_io_getevents, context, 1, 1, &done, nullptr) == 1 &&
                              done.res == static_cast<int64_t>(two.size());
         syscall(SYS_io_destroy, context);
         return written ? "" : "the asynchronous write failed";
       }},
      {"write through a loop device on the file",
       [&]() -> std::string {
         // The device is the line of losetup's output that names one; warnings may come first.
         daverova_test::RunOptions merged;
         merged.merged = true;
         const std::string output =
             daverova_test::run_program({}, {"losetup", "-f", "--show", path_}, merged).out;
         const size_t at = output.rfind("/dev/");
         if (at == std::string::npos) return "SKIP: no loop device: " + output;
         const std::string device = output.substr(at, output.find('\n', at) - at);
         const int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
         const bool written = fd >= 0 && pwrite(fd, two.data(), 512, 0) == 512 && fsync(fd) == 0;
         if (fd >= 0) close(fd);
         const daverova_test::Outcome detached =
             daverova_test::run_program({}, {"losetup", "-d", device}, merged);
         if (detached.status != 0) return "cannot detach " + device + ": " + detached.out;
         return written ? "" : "the write through " + device + " failed";
       }},
  };
  for (const Step& step : steps) {
    write(one);
    ASSERT_EQ(call().text, fresh(one).text) << step.what;
    const std::string result = step.change();
    if (result.rfind("SKIP: ", 0) == 0) {
      std::cout << "[ SKIPPED  ] " << step.what << ": " << result.substr(6);
      continue;
    }
    ASSERT_EQ(result, "") << step.what;
    ASSERT_EQ(daverova_test::read_file(path_), two) << step.what;
    EXPECT_EQ(call().text, fresh(two).text) << step.what;
    if (writer >= 0) close(std::exchange(writer, -1));
  }

  // The mount is made in a mount namespace of its own, where the reuse goes on.
  write(one);
  ASSERT_EQ(call().text, fresh(one).text);
  const std::string other = (dir_.path() / "other.txt").string();
  daverova_test::write_file(other, two);
  const std::string result = daverova_test::in_mount_namespace([&]() -> std::string {
    if (mount(other.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("SKIP: cannot bind-mount: ") + std::strerror(errno);
    }
    const Built got = call();
    return got.text == fresh(two).text ? "" : "a stale table after a bind mount: " + got.text;
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << "bind mount: " << result.substr(6);
  EXPECT_EQ(result, "");
}

// With change notifications, an unchanged file is not read again; a change makes the next
// call read it.
TEST(TocReuse, AWatchedFileThatHasNotChangedIsNotReadAgain) {
  daverova_test::MemoryDisk disk;
  disk.set_watchable(true);
  disk.put("doc_data.txt", record("One", 1, 1));
  TocReuse reuse;
  std::ostringstream err;
  auto reads = [&disk] {
    return std::count(disk.log().begin(), disk.log().end(), "read doc_data.txt");
  };
  std::string first;
  build_toc_html(first, "doc_data.txt", "", "_top", disk, reuse, err);
  for (int i = 0; i < 3; ++i) {
    std::string again;
    build_toc_html(again, "doc_data.txt", "toc.", "_top", disk, reuse, err);
    EXPECT_EQ(again, TocReuseTest::fresh(record("One", 1, 1), "toc.", "_top").text.substr(8));
  }
  EXPECT_EQ(reads(), 1);
  disk.put("doc_data.txt", record("Two", 1, 1));
  std::string changed;
  build_toc_html(changed, "doc_data.txt", "", "_top", disk, reuse, err);
  EXPECT_EQ(changed, TocReuseTest::fresh(record("Two", 1, 1), "", "_top").text.substr(8));
  EXPECT_EQ(reads(), 2);
  EXPECT_EQ(err.str(), "");

  disk.set_watchable(false);
  TocReuse unwatched_reuse;
  std::string unwatched;
  build_toc_html(unwatched, "doc_data.txt", "", "_top", disk, unwatched_reuse, err);
  build_toc_html(unwatched, "doc_data.txt", "", "_top", disk, unwatched_reuse, err);
  EXPECT_EQ(reads(), 4) << "without a watch every call reads the file";
}

TEST(TocReuse, AReadErrorIsReportedLikeAFileThatCannotBeOpened) {
  daverova_test::MemoryDisk disk;
  TocReuse reuse;
  disk.put("doc_data.txt", record("Kept", 1, 2) + std::string(300000, ' '));
  std::ostringstream err;
  std::string text;
  build_toc_html(text, "doc_data.txt", "", "_top", disk, reuse, err);
  ASSERT_NE(text, "");
  disk.entry("doc_data.txt").read_error = "Input/output error";
  std::string damaged = "before";
  build_toc_html(damaged, "doc_data.txt", "", "_top", disk, reuse, err);
  EXPECT_EQ(damaged, "before");
  EXPECT_EQ(err.str(), "Error: unable to open burst data file: doc_data.txt\n");
  disk.entry("doc_data.txt").read_error.clear();
  std::string again;
  build_toc_html(again, "doc_data.txt", "", "_top", disk, reuse, err);
  EXPECT_EQ(again, text);
}

}  // namespace
}  // namespace daverova
