#include "burst/posix_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace daverova {

bool PosixFolder::enter(const std::string& folder, std::string* err) {
  // Each missing folder on the way is made in turn, as mkdir -p does.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *err = std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  if (::chdir(folder.c_str()) != 0) {
    *err = std::strerror(errno);
    return false;
  }
  return true;
}

BurstFolder::Removal PosixFolder::remove(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0)
    return errno == ENOENT ? Removal::kAbsent : Removal::kFailed;
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return Removal::kKept;
  // unlink removes a link itself, never the file it names.
  return ::unlink(name.c_str()) == 0 ? Removal::kRemoved : Removal::kFailed;
}

bool PosixFolder::exists(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

bool PosixFolder::blocked(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixFolder::make_folder(const std::string& name, std::string* err) {
  if (::mkdir(name.c_str(), 0777) == 0) return true;
  *err = std::strerror(errno);
  return false;
}

void PosixFolder::remove_folder(const std::string& name) { remove_folder_tree(name.c_str()); }

namespace {

// Whether the regular files `a` and `b` hold the same bytes.
bool same_bytes(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  if (::lstat(a, &first) != 0 || ::lstat(b, &second) != 0 || !S_ISREG(first.st_mode) ||
      !S_ISREG(second.st_mode) || first.st_size != second.st_size) {
    return false;
  }
  const int fd_a = ::open(a, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  const int fd_b = ::open(b, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  bool same = fd_a >= 0 && fd_b >= 0;
  static constexpr size_t kBlock = 1 << 16;
  std::string block_a(kBlock, '\0');
  std::string block_b(kBlock, '\0');
  while (same) {
    const ssize_t got = ::read(fd_a, block_a.data(), kBlock);
    if (got <= 0) {
      same = got == 0;
      break;
    }
    size_t have = 0;
    while (same && have < static_cast<size_t>(got)) {
      const ssize_t more = ::read(fd_b, block_b.data() + have, static_cast<size_t>(got) - have);
      if (more <= 0) same = false;
      have += more > 0 ? static_cast<size_t>(more) : 0;
    }
    same = same && std::memcmp(block_a.data(), block_b.data(), static_cast<size_t>(got)) == 0;
  }
  if (fd_a >= 0) ::close(fd_a);
  if (fd_b >= 0) ::close(fd_b);
  return same;
}

}  // namespace

bool PosixFolder::place(const std::string& from, const std::string& to, std::string* err) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return true;
  // An unchanged file keeps its time, so that what depends on it is not made again.
  if (same_bytes(from.c_str(), to.c_str())) return ::unlink(from.c_str()) == 0 || errno == ENOENT;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  *err = std::strerror(errno);
  return false;
}

void remove_folder_tree(const char* name) {
  // Through a file descriptor, with getdents64 and unlinkat, which a signal handler may call,
  // unlike opendir. The folder holds files only; an empty folder in it goes too.
  const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // The layout of struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* entry = buffer + at + 19;
      at += length;
      if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
      if (::unlinkat(fd, entry, 0) != 0 && errno == EISDIR) ::unlinkat(fd, entry, AT_REMOVEDIR);
    }
  }
  ::close(fd);
  ::rmdir(name);
}

}  // namespace daverova
