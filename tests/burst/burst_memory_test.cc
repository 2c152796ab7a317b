// The burst run on the in-memory disk: the order of the writes, a disk that fills up, and
// the removal of stale pages, without a file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "burst/burst.h"
#include "burst_tools.h"
#include "common/names.h"
#include "support/files.h"
#include "support/memory_disk.h"

namespace daverova_test {
namespace {

// The folder of the in-memory disk: every name is already in it.
class MemoryFolder : public daverova::BurstFolder {
 public:
  explicit MemoryFolder(MemoryDisk& disk) : disk_(disk) {}
  bool enter(const std::string& folder, std::string* /*err*/) override {
    entered_ = folder;
    return true;
  }
  Removal remove(const std::string& name) override {
    const auto found = disk_.entries().find(name);
    if (found == disk_.entries().end()) return Removal::kAbsent;
    if (found->second.directory) return Removal::kKept;
    disk_.remove(name);
    return Removal::kRemoved;
  }
  bool exists(const std::string& name) override {
    const auto found = disk_.entries().lower_bound(name);
    return found != disk_.entries().end() &&
           (found->first == name || found->first.rfind(name + "/", 0) == 0);
  }
  bool blocked(const std::string& name) override {
    const auto found = disk_.entries().find(name);
    return found != disk_.entries().end() && found->second.directory;
  }
  bool make_folder(const std::string& name, std::string* /*err*/) override {
    disk_.put_directory(name);
    for (const std::string& failing : failing_)
      disk_.entry(name + "/" + failing).writes_fail = true;
    return true;
  }
  std::vector<std::string> failing_;  ///< Files whose writes fail in a folder made here.
  void remove_folder(const std::string& name) override {
    std::vector<std::string> names;
    for (const auto& [entry, value] : disk_.entries()) {
      if (entry == name || entry.rfind(name + "/", 0) == 0) names.push_back(entry);
    }
    for (const std::string& entry : names) disk_.remove(entry);
  }
  bool place(const std::string& from, const std::string& to, std::string* /*err*/) override {
    const std::string* bytes = disk_.file(from);
    if (bytes == nullptr) return true;
    const std::string moved = *bytes;
    disk_.remove(from);
    disk_.put(to, moved);
    return true;
  }
  std::string entered_;

 private:
  MemoryDisk& disk_;
};

struct MemoryRun {
  int status;
  std::string out, err;
};

MemoryRun burst_in_memory(MemoryDisk& disk, MemoryFolder& folder, unsigned jobs) {
  daverova::BurstOptions options;
  options.input = "book.pdf";
  options.folder = "out";
  options.jobs = jobs;
  std::ostringstream out, err;
  const int status = daverova::burst(options, disk, folder, out, err);
  return {status, out.str(), err.str()};
}

// The staged writes of a burst on `jobs` threads, the staging folder's name taken off.
std::vector<std::string> staged_writes(MemoryDisk& disk, unsigned jobs) {
  disk.put("book.pdf", read_file(fixture("manual.pdf")));
  MemoryFolder folder(disk);
  const MemoryRun run = burst_in_memory(disk, folder, jobs);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.entered_, "out");
  EXPECT_EQ(run.out,
            "Wrote 9 page files and doc_data.txt to out\n"
            "Links lead into other PDFs, which the site needs beside its pages: other.pdf\n");
  EXPECT_FALSE(folder.exists(daverova::kBurstStagingFolder));
  EXPECT_FALSE(folder.exists(daverova::kBurstJournalFile));
  EXPECT_NE(disk.file("doc_data.txt"), nullptr);
  EXPECT_NE(disk.file("pg_0009.pdf"), nullptr);
  std::vector<std::string> writes;
  for (const std::string& entry : disk.log()) {
    if (entry.rfind("close ", 0) != 0) continue;
    std::string write = entry.substr(6);
    EXPECT_EQ(write.rfind(std::string(daverova::kBurstStagingFolder) + "/", 0), 0U) << write;
    writes.push_back(write.erase(0, std::string(daverova::kBurstStagingFolder).size() + 1));
  }
  return writes;
}

// Everything is written in the staging folder, the journal of the last step last (staged
// too, then moved out), which puts them in place and leaves neither. doc_data.txt depends on
// the document alone: it is staged as soon as it is read, before the pages are done, so that
// daverova-site can fill the templates while they are written.
TEST(BurstMemoryTest, DataFileStagedWhileThePagesAreWritten) {
  for (const unsigned jobs : {1U, 4U}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    MemoryDisk disk;
    std::vector<std::string> writes = staged_writes(disk, jobs);
    ASSERT_EQ(writes.size(), 11U);
    EXPECT_EQ(writes.back(), daverova::kBurstJournalFile);
    writes.pop_back();
    const auto data = std::find(writes.begin(), writes.end(), "doc_data.txt");
    ASSERT_NE(data, writes.end());
    // On one thread the data is read, and staged, before the first page is written.
    if (jobs == 1) {
      EXPECT_EQ(data, writes.begin());
    }
    writes.erase(data);
    std::sort(writes.begin(), writes.end());
    EXPECT_EQ(writes.front(), "pg_0001.pdf");
    EXPECT_EQ(writes.back(), "pg_0009.pdf");
  }
}

// A full disk while page 2 is written: every other page is still tried, the failure is
// reported once, and the folder stays as it was: the earlier burst's files, nothing staged.
TEST(BurstMemoryTest, DiskFullWhileWritingAPage) {
  MemoryDisk disk;
  disk.put("book.pdf", read_file(fixture("manual.pdf")));
  disk.put("pg_0001.pdf", "earlier");
  disk.put("doc_data.txt", "earlier");
  const std::string staging = std::string(daverova::kBurstStagingFolder) + "/";
  MemoryFolder folder(disk);
  folder.failing_ = {"pg_0002.pdf", "pg_0007.pdf"};
  const MemoryRun run = burst_in_memory(disk, folder, 3);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Unable to write output file: out/pg_0002.pdf\n");
  EXPECT_EQ(run.out, "");
  ASSERT_NE(disk.file("doc_data.txt"), nullptr);
  EXPECT_EQ(*disk.file("doc_data.txt"), "earlier");
  ASSERT_NE(disk.file("pg_0001.pdf"), nullptr);
  EXPECT_EQ(*disk.file("pg_0001.pdf"), "earlier");
  EXPECT_EQ(disk.file("pg_0009.pdf"), nullptr);
  EXPECT_FALSE(folder.exists(daverova::kBurstStagingFolder));
  EXPECT_FALSE(folder.exists(daverova::kBurstJournalFile));
  // Every page was still tried: page 9 was staged before the folder was cleaned.
  EXPECT_NE(std::find(disk.log().begin(), disk.log().end(), "close " + staging + "pg_0009.pdf"),
            disk.log().end());
}

TEST(BurstMemoryTest, StalePagesUpToTheFirstGap) {
  MemoryDisk disk;
  disk.put("book.pdf", read_file(fixture("links.pdf")));
  for (const char* name : {"pg_0004.pdf", "pg_0005.pdf", "pg_0007.pdf"}) disk.put(name, "old");
  MemoryFolder folder(disk);
  const MemoryRun run = burst_in_memory(disk, folder, 1);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(disk.file("pg_0004.pdf"), nullptr);
  EXPECT_EQ(disk.file("pg_0005.pdf"), nullptr);
  // Beyond the gap at page 6 daverova counts nothing, and nothing there is removed.
  ASSERT_NE(disk.file("pg_0007.pdf"), nullptr);
}

}  // namespace
}  // namespace daverova_test
