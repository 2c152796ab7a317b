// PosixDisk itself and the lock of the working directory; its reads, outputs and watches
// are in posix_read.cc, posix_output.cc and posix_watch.cc.
#include "common/posix_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/posix_output.h"
#include "common/watch.h"

namespace daverova {
namespace {

// Removes the temporary files of earlier runs from the working directory. Under the lock no
// other run writes here: a temporary file of ours is a leftover of a run that ended without
// removing it (SIGKILL, a power cut). A folder that cannot be listed keeps them.
void remove_leftovers() {
  DIR* const dir = ::opendir(".");
  if (dir == nullptr) return;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (is_temporary_name(entry->d_name)) {
      struct stat info {};
      if (::lstat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode)) ::unlink(entry->d_name);
    }
  }
  ::closedir(dir);
}

}  // namespace

const char* const PosixDisk::kLockFile = ".daverova.lock";

PosixDisk::PosixDisk() : pid_(::getpid()) {}

PosixDisk::~PosixDisk() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool PosixDisk::lock() {
  // The lock is taken on a file of its own in the working directory, never on the directory:
  // a user's `flock DIR daverova` (the usual way to queue jobs on a folder) holds that one,
  // and a folder without read permission cannot be opened to lock it. The file stays, so
  // that every run locks the same file; the lock goes with the process, however it ends.
  lock_problem_.clear();
  int fd = ::open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  // A folder the user may not write: an existing lock file still locks, read-only.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int refused = errno;
    fd = ::open(kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) errno = refused;  // it could not be made
  }
  if (fd < 0) return lock_failed(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return lock_failed(EINVAL);
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return false;
    return lock_failed(error);
  }
  lock_fd_ = fd;
  remove_leftovers();
  return true;
}

bool PosixDisk::lock_failed(int error) {
  // Going on unlocked is what the run did before it locked at all; it says so, since a
  // second run at the same time would then interleave its files with this one's.
  lock_problem_ = std::string(kLockFile) + " (" + std::strerror(error) + ")";
  return true;
}

std::string PosixDisk::lock_problem() const { return lock_problem_; }

}  // namespace daverova
