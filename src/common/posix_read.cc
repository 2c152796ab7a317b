// What PosixDisk reads: regular files only, each to its end, and no open that blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/posix_disk.h"

namespace daverova {
namespace {

// Opens `name` for reading as a regular file and tells its size; -1 when it does not open,
// with `status` telling why and errno the system's reason. O_NONBLOCK keeps the open of a
// named pipe from waiting for a writer; a pipe, a device, a socket and a directory are then
// refused like a missing file, so that nothing blocks and nothing endless is read. A regular
// file that stands there but does not open (no permission) is told apart from a missing one.
int open_for_reading(const std::string& name, size_t& size, ReadStatus& status) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) {
    const int reason = errno;
    // Missing, or something other than a regular file: no file. A regular file that does not
    // open, and a name that cannot even be looked at (in a folder without search
    // permission), may be a file: one that cannot be opened.
    if (reason == ENOENT || reason == ENOTDIR ||
        (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
      status = ReadStatus::kNoFile;
    } else {
      status = ReadStatus::kCannotOpen;
    }
    errno = reason;
    return -1;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    status = ReadStatus::kNoFile;
    return -1;
  }
  size = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  return fd;
}

// The system's reason for the last failed call, for a message.
void set_reason(std::string* err) {
  if (err != nullptr) *err = std::strerror(errno);
}

}  // namespace

ReadStatus PosixDisk::read_whole_file(const std::string& name, std::string& bytes,
                                      std::string* err) {
  size_t size = 0;
  ReadStatus status = ReadStatus::kRead;
  const int fd = open_for_reading(name, size, status);
  if (fd < 0) {
    bytes.clear();
    if (status != ReadStatus::kNoFile) set_reason(err);
    return status;
  }
  // Room for the size the file reports and one byte more, so that the first read takes it
  // all and the second sees its end. The size is only a hint: a file of /proc reports 0, a
  // network file system may report a stale size; reading goes on to the end all the same.
  // Only the part past the string's previous size is cleared by the resize, so a string
  // reused for a file of the same size costs nothing here.
  constexpr size_t kSmallest = 4096;
  size_t used = 0;
  bytes.resize(std::max(size + 1, kSmallest));
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, &bytes[used], bytes.size() - used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      set_reason(err);
      ::close(fd);
      bytes.clear();
      return ReadStatus::kReadError;
    }
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(used);
  return ReadStatus::kRead;
}

bool PosixDisk::probe(const std::string& name) {
  size_t size = 0;
  ReadStatus status = ReadStatus::kRead;
  const int fd = open_for_reading(name, size, status);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace daverova
