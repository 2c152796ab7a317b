#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "common/disk.h"

namespace daverova {

class ChangeNotifier;

/// The file system of the process: names relative to the working directory, POSIX calls.
/// Only regular files are read, each to its end, and no open ever blocks. An output equal
/// to the existing file at its name leaves the file untouched. Otherwise it is written to a
/// new temporary file beside it and renamed over its name once complete, so that the name
/// holds either its previous content or the whole new one, with the owner, group, mode, ACL
/// and extended attributes of the file it replaces, and a link at the name is replaced, never
/// followed. Where a rename cannot keep these or cannot be done, the existing file is written
/// in place (links and special files still refused). Its watches must not outlive it.
class PosixDisk : public Disk {
 public:
  PosixDisk();
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;
  ~PosixDisk() override;

  /// The lock file in the working directory, made by the first run there and left in place.
  static const char* const kLockFile;

  /// Locks kLockFile; once it holds the lock, removes the temporary files that earlier runs
  /// left in the working directory.
  bool lock() override;
  std::string lock_problem() const override;
  ReadStatus read_whole_file(const std::string& name, std::string& bytes,
                             std::string* err) override;
  bool probe(const std::string& name) override;
  std::unique_ptr<FileWatch> watch(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;

 private:
  bool lock_failed(int error);

  const pid_t pid_;  ///< Part of the temporary names.
  int lock_fd_ = -1;
  std::string lock_problem_;
  unsigned temporary_count_ = 0;
  std::unique_ptr<ChangeNotifier> notifier_;  ///< Made at the first watch.
};

}  // namespace daverova
