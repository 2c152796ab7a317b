/*
 * Holds named entries in a map and logs reads, probes, watches, writes and closes in order, so
 * that a test can check both results and sequence. An output gathers its bytes apart and changes
 * the map only in a successful close(). Changes raise a counter kept under the name, and a watch
 * compares nothing but that counter. Outputs and watches refer back to the disk, so it must
 * outlive them.
 */
#include "support/memory_disk.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace daverova_test {

// Gathers what is written and puts it under its name when closed, as a file renamed into
// place: until then the name keeps what it held.
class MemoryOutput : public daverova::OutputFile {
 public:
  MemoryOutput(MemoryDisk& disk, std::string name, bool writes_fail)
      : disk_(disk), name_(std::move(name)), writes_fail_(writes_fail) {
    disk_.opened();
  }
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  ~MemoryOutput() override {
    if (!closed_) {
      // Set before close(), so that an output dropped unclosed logs its close and lowers the open
      // count but leaves the entry as it was.
      failed_ = true;
      close();
    }
  }

  bool write(std::string_view bytes) override {
    if (failed_ || closed_) return false;
    if (writes_fail_) {
      // The failure sticks: later writes and close() return false too.
      failed_ = true;
      return false;
    }
    bytes_.append(bytes);
    return true;
  }

  bool close() override {
    if (!closed_) {
      // A second close() only repeats the result; it must not log or lower the open count again.
      closed_ = true;
      disk_.log_.push_back("close " + name_);
      disk_.closed();
      if (!failed_) {
        ++disk_.versions_[name_];
        MemoryDisk::Entry& entry = disk_.entries_[name_];
        // Only these two fields change, so errors set for the name through entry() survive the
        // write.
        entry.directory = false;
        entry.bytes = bytes_;
      }
    }
    return !failed_;
  }

 private:
  MemoryDisk& disk_;
  const std::string name_;
  const bool writes_fail_;
  std::string bytes_;
  bool failed_ = false;
  bool closed_ = false;
};

class MemoryWatch : public daverova::FileWatch {
 public:
  MemoryWatch(MemoryDisk& disk, std::string name)
      : disk_(disk), name_(std::move(name)), version_(disk.versions_[name_]) {}
  // Rewriting the same bytes counts as a change too.
  bool unchanged() override { return disk_.versions_[name_] == version_; }

 private:
  MemoryDisk& disk_;
  const std::string name_;
  // Initialised through name_, so it must stay declared after it. A name without a counter starts
  // at 0, and creating the file later makes it 1.
  const long version_;
};

void MemoryDisk::put(const std::string& name, const std::string& bytes) {
  ++versions_[name];
  Entry& entry = entries_[name];
  // Clears errors and writes_fail left by the earlier entry.
  entry = Entry{};
  entry.bytes = bytes;
}

void MemoryDisk::put_directory(const std::string& name) {
  ++versions_[name];
  Entry& entry = entries_[name];
  entry = Entry{};
  entry.directory = true;
}

std::unique_ptr<daverova::FileWatch> MemoryDisk::watch(const std::string& name) {
  log_.push_back("watch " + name);
  if (!watchable_) return nullptr;
  return std::make_unique<MemoryWatch>(*this, name);
}

const std::string* MemoryDisk::file(const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end() || found->second.directory) return nullptr;
  return &found->second.bytes;
}

void MemoryDisk::opened() {
  ++open_;
  most_open_ = std::max(most_open_, open_);
}

daverova::ReadStatus MemoryDisk::read_whole_file(const std::string& name, std::string& bytes,
                                                 std::string* err) {
  log_.push_back("read " + name);
  // Cleared first, so that a failed read leaves no earlier content with the caller.
  bytes.clear();
  const auto found = entries_.find(name);
  if (found == entries_.end() || found->second.directory) return daverova::ReadStatus::kNoFile;
  const Entry& entry = found->second;
  if (!entry.open_error.empty() || !entry.read_error.empty()) {
    // With both errors set, the open error wins, as opening comes before reading.
    if (err != nullptr) *err = entry.open_error.empty() ? entry.read_error : entry.open_error;
    return entry.open_error.empty() ? daverova::ReadStatus::kReadError
                                    : daverova::ReadStatus::kCannotOpen;
  }
  bytes = entry.bytes;
  return daverova::ReadStatus::kRead;
}

bool MemoryDisk::probe(const std::string& name) {
  log_.push_back("probe " + name);
  const auto found = entries_.find(name);
  return found != entries_.end() && !found->second.directory;
}

std::unique_ptr<daverova::OutputFile> MemoryDisk::open_output(const std::string& name) {
  log_.push_back("write " + name);
  const auto found = entries_.find(name);
  if (found != entries_.end() && found->second.directory) return nullptr;
  // Taken at opening: changing the entry later does not affect this output.
  const bool writes_fail = found != entries_.end() && found->second.writes_fail;
  return std::make_unique<MemoryOutput>(*this, name, writes_fail);
}

}  // namespace daverova_test
