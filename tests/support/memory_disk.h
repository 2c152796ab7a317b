#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/disk.h"

namespace daverova_test {

/// Files held in memory, for tests of the run without a file system.
class MemoryDisk : public daverova::Disk {
 public:
  /// One entry of the disk.
  struct Entry {
    bool directory = false;
    std::string bytes;
    /// When set, the file stands there but does not open, for this reason (a file of mode 000).
    std::string open_error;
    /// When set, reading the file fails part of the way, for this reason (a damaged disk).
    std::string read_error;
    bool writes_fail = false;  ///< Every write of an output of this name fails, as on a
                               ///< full disk; the name then keeps what it held.
  };

  /// Puts a file, replacing whatever stood under `name`.
  void put(const std::string& name, const std::string& bytes);
  /// Puts a directory.
  void put_directory(const std::string& name);
  /// The entry under `name`, created empty when missing, for changing it.
  Entry& entry(const std::string& name) {
    ++versions_[name];
    return entries_[name];
  }
  /// Removes `name`.
  void remove(const std::string& name) {
    ++versions_[name];
    entries_.erase(name);
  }
  /// The bytes of file `name`, or null when there is no such file.
  const std::string* file(const std::string& name) const;
  /// Every entry, by name.
  const std::map<std::string, Entry>& entries() const { return entries_; }

  /// Whether watch() gives watches (by default it gives none, as for a file system whose
  /// notifications cannot be trusted). A watch sees every change made through this class
  /// under its name.
  void set_watchable(bool watchable) { watchable_ = watchable; }

  /// Makes the directory lock held by another run, or free again.
  void set_locked(bool locked) { locked_ = locked; }

  /// What was done, in order: "read NAME", "probe NAME", "watch NAME", "write NAME",
  /// "close NAME".
  const std::vector<std::string>& log() const { return log_; }
  /// The most files that were open at one time.
  int most_open() const { return most_open_; }

  bool lock() override { return !locked_; }
  daverova::ReadStatus read_whole_file(const std::string& name, std::string& bytes,
                                       std::string* err) override;
  bool probe(const std::string& name) override;
  std::unique_ptr<daverova::FileWatch> watch(const std::string& name) override;
  std::unique_ptr<daverova::OutputFile> open_output(const std::string& name) override;

 private:
  friend class MemoryOutput;
  friend class MemoryWatch;
  void opened();
  void closed() { --open_; }

  std::map<std::string, Entry> entries_;
  std::vector<std::string> log_;
  int open_ = 0;
  int most_open_ = 0;
  bool locked_ = false;
  bool watchable_ = false;
  std::map<std::string, long> versions_;  ///< Grows with every change under a name.
};

}  // namespace daverova_test
