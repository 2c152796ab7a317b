// The outputs of PosixDisk: compared with the file they replace, written to a temporary
// file renamed over their name, or in place where a rename would lose what the file has.
#include "common/posix_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/names.h"
#include "common/posix_disk.h"
#include "common/process.h"

namespace daverova {
namespace {

// Writes all of `bytes` to `fd`; false with errno set when a write fails.
bool write_all(int fd, const char* data, size_t left) {
  while (left > 0) {
    const ssize_t done = ::write(fd, data, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

// Reads exactly `size` bytes at `offset`; false at an error or an early end of the file.
bool read_exactly(int fd, char* buffer, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

// Creates a new temporary file in the folder `dir` (empty, or ending in a slash) and
// registers it for removal at a signal; -1 with errno set when it cannot be created. Its
// name begins with a dot and ends in .tmp: no output of the plan is named so.
int create_temporary(const std::string& dir, pid_t pid, unsigned& count, std::string& temporary,
                     int& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = dir + ".daverova-";
    append_decimal(temporary, pid);
    temporary.push_back('-');
    append_decimal(temporary, count++);
    temporary.append(".tmp");
    const int fd = create_temporary_file(temporary.c_str(), slot);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Reasons for which a temporary file cannot stand beside the output, while the output
// itself may still be written: the folder may not be written, or has no free inode.
bool folder_refuses_new_files(int error) {
  return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

// The names of the extended attributes of the file open on `fd` (`name` where it has none
// open), NUL-separated; false when they cannot be listed.
bool list_attributes(int fd, const std::string& name, std::string& names) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size =
        fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(name.c_str(), nullptr, 0);
    if (size < 0) {
      // A file system without extended attributes has none to keep.
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ssize_t got = fd >= 0 ? ::flistxattr(fd, names.data(), names.size())
                                : ::llistxattr(name.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: one was added meanwhile; ask again
  }
  return false;
}

// An output of the plan. Where the name holds an existing regular file, the new content is
// first compared with it as it comes, and an output that comes out the same leaves the file
// untouched. Otherwise (and from the first difference on) the output goes to a temporary
// file renamed over its name when complete, carrying the owner, group, mode, ACL and
// extended attributes of the file it replaces. Where a rename would lose some of these (the
// file has other hard links, or an owner the process may not give) or cannot be done (the
// folder may not be written, is sticky and not the user's, has no free inode), the file is
// written in place instead, which keeps everything but its content. Whatever ends a
// temporary file before its rename (a failed write, an exception, a signal) removes it.
class PosixOutput : public OutputFile {
 public:
  struct Names {
    std::string name;
    std::string dir;  ///< the folder of the name, empty or ending in a slash
    pid_t pid;
    unsigned* count;  ///< the disk's count of temporary names
  };

  explicit PosixOutput(Names names) : names_(std::move(names)) {}
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;
  ~PosixOutput() override {
    if (compare_fd_ >= 0) ::close(compare_fd_);
    if (fd_ >= 0) discard();
  }

  // A new file at a free name, or one that replaces a link (never followed).
  bool start_new() { return create(); }

  // An existing regular file, described by `info` (from lstat). When it can be read, the
  // output is compared with it first; otherwise written at once.
  bool start_over(const struct stat& info) {
    original_ = info;
    const int fd = ::open(names_.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat now {};
      if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_ino == info.st_ino &&
          now.st_dev == info.st_dev) {
        original_ = now;
        compare_fd_ = fd;
        return true;
      }
      ::close(fd);
      // Something else has taken the name meanwhile: it is not written.
      errno = EEXIST;
      return false;
    }
    return materialize();
  }

  bool write(std::string_view bytes) override {
    if (failed_) return false;
    if (compare_fd_ >= 0) {
      if (same_as_original(bytes)) {
        size_ += bytes.size();
        return true;
      }
      if (!materialize()) return fail(errno);
    }
    if (fd_ < 0 || !write_all(fd_, bytes.data(), bytes.size())) return fail(errno);
    size_ += bytes.size();
    return true;
  }

  bool close() override {
    if (failed_) {
      if (fd_ >= 0) discard();
      return false;
    }
    if (compare_fd_ >= 0) {
      if (static_cast<uint64_t>(original_.st_size) == size_) {
        // The same bytes: the file is left as it is, modification time included.
        ::close(compare_fd_);
        compare_fd_ = -1;
        return true;
      }
      // A prefix of the file: written anew, and cut to its size below.
      if (!materialize()) return fail(errno);
    }
    if (fd_ < 0) return !failed_;
    const int fd = fd_;
    fd_ = -1;
    if (temporary_.empty()) {
      // In place: what lies past the new end goes.
      const bool cut = static_cast<uint64_t>(original_.st_size) <= size_ ||
                       ::ftruncate(fd, static_cast<off_t>(size_)) == 0;
      const int error = errno;
      if (::close(fd) != 0 || !cut) return fail(cut ? errno : error);
      return true;
    }
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), names_.name.c_str()) != 0) {
      const int error = errno;
      // A signal's clean-up may have removed the file first: the run is ending, silently.
      wait_if_ending();
      ::unlink(temporary_.c_str());
      release();
      return fail(error);
    }
    release();
    return true;
  }

  int error() const override { return error_; }

 private:
  // Compares `bytes` with the original's next bytes; stops comparing at a difference.
  bool same_as_original(std::string_view bytes) {
    // The size first: a longer output differs without a byte read.
    if (size_ + bytes.size() > static_cast<uint64_t>(original_.st_size)) return false;
    constexpr size_t kBlock = 64 * 1024;
    if (buffer_.size() < std::min(bytes.size(), kBlock))
      buffer_.resize(std::min(bytes.size(), kBlock));
    for (size_t at = 0; at < bytes.size();) {
      const size_t block = std::min(bytes.size() - at, kBlock);
      if (!read_exactly(compare_fd_, buffer_.data(), block, static_cast<off_t>(size_ + at)) ||
          std::memcmp(buffer_.data(), bytes.data() + at, block) != 0) {
        return false;
      }
      at += block;
    }
    return true;
  }

  // Opens the output for writing, after `size_` bytes that equal the original's: replaced
  // through a temporary file, or written in place where the rules above say so.
  bool materialize() {
    bool in_place = original_.st_nlink > 1 || sticky_folder_refuses();
    if (!in_place) {
      if (create()) {
        if (keep_attributes() && copy_prefix()) {
          close_compare();
          return true;
        }
        ::close(fd_);
        fd_ = -1;
        ::unlink(temporary_.c_str());
        release();
        temporary_.clear();
      } else if (!folder_refuses_new_files(errno)) {
        return false;
      }
      in_place = true;
    }
    close_compare();
    return open_in_place();
  }

  bool create() {
    fd_ = create_temporary(names_.dir, names_.pid, *names_.count, temporary_, slot_);
    if (fd_ < 0) temporary_.clear();
    return fd_ >= 0;
  }

  // The temporary file is renamed or removed: a signal has nothing more to remove.
  void release() {
    release_temporary(slot_);
    slot_ = -1;
  }

  // Gives the temporary file the original's owner, group, mode, ACL and extended
  // attributes; false when one of them cannot be given.
  bool keep_attributes() {
    struct stat made {};
    if (::fstat(fd_, &made) != 0) return false;
    std::string wanted;
    std::string present;
    if (!list_attributes(compare_fd_, names_.name, wanted) || !list_attributes(fd_, "", present))
      return false;
    // An attribute the folder gave the new file (a default ACL, say) that the original has
    // not goes first, before the mode is set.
    for (size_t at = 0; at < present.size(); at += std::strlen(&present[at]) + 1) {
      const char* attribute = &present[at];
      if (!has_name(wanted, attribute) && ::fremovexattr(fd_, attribute) != 0) return false;
    }
    const bool owner = made.st_uid != original_.st_uid || made.st_gid != original_.st_gid;
    if (owner && ::fchown(fd_, original_.st_uid, original_.st_gid) != 0) return false;
    // After the owner, which clears the set-user and set-group bits.
    if ((owner || (made.st_mode & 07777) != (original_.st_mode & 07777)) &&
        ::fchmod(fd_, original_.st_mode & 07777) != 0) {
      return false;
    }
    std::string value;
    for (size_t at = 0; at < wanted.size(); at += std::strlen(&wanted[at]) + 1) {
      const char* attribute = &wanted[at];
      if (!get_attribute(attribute, value) ||
          ::fsetxattr(fd_, attribute, value.data(), value.size(), 0) != 0) {
        return false;
      }
    }
    return true;
  }

  bool get_attribute(const char* attribute, std::string& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const ssize_t size = compare_fd_ >= 0
                               ? ::fgetxattr(compare_fd_, attribute, nullptr, 0)
                               : ::lgetxattr(names_.name.c_str(), attribute, nullptr, 0);
      if (size < 0) return false;
      value.resize(static_cast<size_t>(size));
      if (size == 0) return true;
      const ssize_t got =
          compare_fd_ >= 0
              ? ::fgetxattr(compare_fd_, attribute, value.data(), value.size())
              : ::lgetxattr(names_.name.c_str(), attribute, value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        return true;
      }
      if (errno != ERANGE) return false;
    }
    return false;
  }

  static bool has_name(const std::string& names, const char* wanted) {
    for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
      if (std::strcmp(&names[at], wanted) == 0) return true;
    }
    return false;
  }

  // The bytes already found equal to the original's go into the temporary file first.
  bool copy_prefix() {
    constexpr size_t kBlock = 64 * 1024;
    if (size_ > 0 && buffer_.size() < kBlock) buffer_.resize(kBlock);
    for (uint64_t at = 0; at < size_;) {
      const size_t block = static_cast<size_t>(std::min<uint64_t>(size_ - at, kBlock));
      if (!read_exactly(compare_fd_, buffer_.data(), block, static_cast<off_t>(at)) ||
          !write_all(fd_, buffer_.data(), block)) {
        return false;
      }
      at += block;
    }
    return true;
  }

  // A sticky folder lets only the owner of a file, of the folder, or a privileged process
  // remove or replace the file.
  bool sticky_folder_refuses() const {
    struct stat folder {};
    const std::string dir = names_.dir.empty() ? "." : names_.dir;
    if (::stat(dir.c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    const uid_t user = ::geteuid();
    return user != 0 && user != original_.st_uid && user != folder.st_uid;
  }

  // Opens the original for writing over its bytes from `size_` on; it must still be the
  // regular file found, not a link or something that took its name meanwhile.
  bool open_in_place() {
    const int fd = ::open(names_.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != original_.st_ino ||
        now.st_dev != original_.st_dev) {
      ::close(fd);
      errno = EEXIST;
      return false;
    }
    if (::lseek(fd, static_cast<off_t>(size_), SEEK_SET) < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    fd_ = fd;
    return true;
  }

  void close_compare() {
    if (compare_fd_ >= 0) ::close(compare_fd_);
    compare_fd_ = -1;
  }

  bool fail(int error) {
    if (error_ == 0) error_ = error;
    failed_ = true;
    close_compare();
    if (fd_ >= 0) discard();
    return false;
  }

  // Drops the output: a temporary file goes; a file written in place keeps what was written.
  void discard() {
    ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
      release();
    }
    failed_ = true;
  }

  const Names names_;
  struct stat original_ {};
  int compare_fd_ = -1;  ///< the original, while the output equals its first `size_` bytes
  int fd_ = -1;          ///< where the output is written: the temporary file or the original
  std::string temporary_;
  int slot_ = -1;      ///< the temporary file's registration for removal at a signal
  uint64_t size_ = 0;  ///< bytes of the output so far
  std::vector<char> buffer_;
  bool failed_ = false;
  int error_ = 0;
};

// True for what an output name may hold and be replaced: nothing, a regular file the user
// may write, or a symbolic link (replaced, never followed). A directory, a pipe, a device
// and a socket are kept, and count as an output that cannot be opened.
// False with errno set to the reason.
bool may_replace(const std::string& name, struct stat& info, bool& exists) {
  exists = ::lstat(name.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
    return false;
  }
  return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool is_temporary_name(const char* name) {
  constexpr char kHead[] = ".daverova-";
  if (std::strncmp(name, kHead, sizeof kHead - 1) != 0) return false;
  const char* at = name + sizeof kHead - 1;
  for (int part = 0; part < 2; ++part) {
    const char* digits = at;
    while (*at >= '0' && *at <= '9') ++at;
    if (at == digits) return false;
    if (part == 0 && *at++ != '-') return false;
  }
  return std::strcmp(at, ".tmp") == 0;
}

std::unique_ptr<OutputFile> PosixDisk::open_output(const std::string& name) {
  struct stat info {};
  bool exists = false;
  if (!may_replace(name, info, exists)) return nullptr;
  const size_t slash = name.rfind('/');
  // The temporary file stands beside the output, so that the rename stays on one file system.
  auto output = std::make_unique<PosixOutput>(PosixOutput::Names{
      name, slash == std::string::npos ? "" : name.substr(0, slash + 1), pid_, &temporary_count_});
  const bool started =
      exists && S_ISREG(info.st_mode) ? output->start_over(info) : output->start_new();
  if (!started) {
    // The reason outlives the output's clean-up, which may close a file.
    const int error = errno;
    output.reset();
    errno = error;
    return nullptr;
  }
  return output;
}

}  // namespace daverova
