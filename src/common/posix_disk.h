#pragma once

#include <sys/types.h>

#include <memory>

#include "common/disk.h"

namespace daverova {

class ChangeNotifier;

/// The file system of the process: names relative to the working directory, POSIX calls.
/// Only regular files are read, each to its end, and no open ever blocks. Each output is written to
/// a new temporary file beside it and renamed over its name once complete, so that the name holds
/// either its previous content or the whole new one, and a link at the name is replaced,
/// never followed. Its watches must not outlive it.
class PosixDisk : public Disk {
 public:
  PosixDisk();
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;
  ~PosixDisk() override;

  bool lock() override;
  ReadStatus read_whole_file(const std::string& name, std::string& bytes,
                             std::string* err) override;
  bool probe(const std::string& name) override;
  std::unique_ptr<FileWatch> watch(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;

 private:
  const pid_t pid_;       ///< Part of the temporary names.
  mode_t new_file_mode_;  ///< The mode a newly created file gets under the process's umask.
  int lock_fd_ = -1;
  unsigned temporary_count_ = 0;
  std::unique_ptr<ChangeNotifier> notifier_;  ///< Made at the first watch.
};

}  // namespace daverova
