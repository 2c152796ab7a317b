#include "common/posix_disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "common/names.h"
#include "common/process.h"

namespace daverova {
namespace {

// Opens `name` for reading and tells its size; -1 when it does not open as a regular file.
// O_NONBLOCK keeps the open of a named pipe from waiting for a writer; a pipe, a device, a
// socket and a directory are then refused like a missing file, so that nothing blocks and
// nothing endless is read.
int open_for_reading(const std::string& name, size_t& size) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  return fd;
}

class PosixInput : public InputFile {
 public:
  PosixInput(int fd, size_t size) : fd_(fd), size_(size) {}
  PosixInput(const PosixInput&) = delete;
  PosixInput& operator=(const PosixInput&) = delete;
  ~PosixInput() override { ::close(fd_); }

  long read(char* buffer, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd_, buffer + done, size - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
      position_ += static_cast<size_t>(got);
      // Once the file's whole size has been read, a short read is its end: no second read
      // is needed to see it. Before that, a short read may precede an error (a damaged
      // disk gives the bytes before the bad block first), so reading goes on.
      if (position_ >= size_) break;
    }
    return static_cast<long>(done);
  }

  size_t size_hint() const override { return size_; }

 private:
  const int fd_;
  const size_t size_;
  size_t position_ = 0;
};

// An output written to a temporary file and renamed over its name when complete. Whatever
// ends it before that (a failed write, an exception, a signal) removes the temporary file.
class PosixOutput : public OutputFile {
 public:
  PosixOutput(int fd, std::string temporary, std::string name)
      : fd_(fd), temporary_(std::move(temporary)), name_(std::move(name)) {}
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;
  ~PosixOutput() override {
    if (fd_ >= 0) discard();
  }

  bool write(std::string_view bytes) override {
    if (failed_ || fd_ < 0) return false;
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t done = ::write(fd_, data, left);
      if (done < 0) {
        if (errno == EINTR) continue;
        failed_ = true;
        return false;
      }
      data += done;
      left -= static_cast<size_t>(done);
    }
    return true;
  }

  bool close() override {
    if (fd_ < 0) return !failed_;
    if (failed_) {
      discard();
      return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), name_.c_str()) != 0) {
      failed_ = true;
      ::unlink(temporary_.c_str());
    }
    remove_on_signal(nullptr);
    return !failed_;
  }

 private:
  void discard() {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    remove_on_signal(nullptr);
    failed_ = true;
  }

  int fd_;
  const std::string temporary_;
  const std::string name_;
  bool failed_ = false;
};

}  // namespace

// The change notifications of one disk: one inotify instance for all its watches, so that a
// watch is set and dropped without making and closing an instance each time (closing one
// waits for the kernel to retire it, milliseconds at a time). Every change of a file's
// content (a write in place, a truncation) and of its name (renamed away, renamed over,
// deleted: each moves the file or changes its link count) queues an event; reading the file
// queues none.
class ChangeNotifier {
 public:
  ChangeNotifier() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;
  ~ChangeNotifier() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Watches `name` (the name itself, not what a link names); -1 when it cannot.
  int add(const std::string& name) {
    if (fd_ < 0) return -1;
    constexpr uint32_t kChanges =
        IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
    // Events still queued for an earlier watch of the same file belong to it, not to this one.
    take_events();
    const int wd = ::inotify_add_watch(fd_, name.c_str(), kChanges);
    if (wd >= 0) changed_[wd] = false;
    return wd;
  }

  void remove(int wd) {
    ::inotify_rm_watch(fd_, wd);
    changed_.erase(wd);
  }

  // True while no event of watch `wd` has come since it was set.
  bool unchanged(int wd) {
    take_events();
    const auto found = changed_.find(wd);
    return found != changed_.end() && !found->second;
  }

 private:
  // Reads every queued event and marks the watches they belong to; a full queue or an error
  // marks them all, since an event may have been lost.
  void take_events() {
    alignas(struct inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, events, sizeof events);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got <= 0) return mark_all();
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) return mark_all();
        const auto found = changed_.find(event->wd);
        if (found != changed_.end()) found->second = true;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }

  void mark_all() {
    for (auto& entry : changed_) entry.second = true;
  }

  const int fd_;
  std::map<int, bool> changed_;  // by watch: whether an event has come since it was set
};

namespace {

class PosixWatch : public FileWatch {
 public:
  PosixWatch(ChangeNotifier& notifier, int wd) : notifier_(notifier), wd_(wd) {}
  PosixWatch(const PosixWatch&) = delete;
  PosixWatch& operator=(const PosixWatch&) = delete;
  ~PosixWatch() override { notifier_.remove(wd_); }

  bool unchanged() override { return notifier_.unchanged(wd_); }

 private:
  ChangeNotifier& notifier_;
  const int wd_;
};

// File systems whose change notifications see every change: local ones, where each change
// goes through this kernel. On a network file system another machine's writes would go
// unseen; on others the notifications are not relied on.
bool notifications_are_complete(const char* name) {
  struct statfs info {};
  if (::statfs(name, &info) != 0) return false;
  constexpr unsigned long kExt = 0xEF53;  // ext2, ext3, ext4
  constexpr unsigned long kXfs = 0x58465342;
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kTmpfs = 0x01021994;
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == kExt || type == kXfs || type == kBtrfs || type == kTmpfs;
}

// True for what an output name may hold and be replaced: nothing, a regular file the user
// may write, or a symbolic link (replaced, never followed). A directory, a pipe, a device
// and a socket are kept, and count as an output that cannot be opened.
bool may_replace(const std::string& name, struct stat& info, bool& exists) {
  exists = ::lstat(name.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

PosixDisk::PosixDisk() : pid_(::getpid()) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  new_file_mode_ = 0666 & ~mask;
}

PosixDisk::~PosixDisk() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool PosixDisk::lock() {
  // The lock is taken on the working directory itself, so that the directory gains no file;
  // it goes with the process, however the process ends.
  lock_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_fd_ < 0) return true;  // a directory that cannot be opened cannot be locked either
  while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks is no reason to refuse the run.
    return errno != EWOULDBLOCK;
  }
  return true;
}

std::unique_ptr<InputFile> PosixDisk::open_input(const std::string& name) {
  size_t size = 0;
  const int fd = open_for_reading(name, size);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixInput>(fd, size);
}

bool PosixDisk::probe(const std::string& name) {
  size_t size = 0;
  const int fd = open_for_reading(name, size);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::unique_ptr<FileWatch> PosixDisk::watch(const std::string& name) {
  if (notifier_ == nullptr) notifier_ = std::make_unique<ChangeNotifier>();
  const int wd = notifier_->add(name);
  if (wd < 0) return nullptr;
  auto watch = std::make_unique<PosixWatch>(*notifier_, wd);
  // A link could be pointed elsewhere without a sign on the file watched: only a name that
  // is the file itself is watched. The test comes after the watch is set, so that a
  // replacement in between shows as an event.
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  if (!notifications_are_complete(name.c_str())) return nullptr;
  return watch;
}

std::unique_ptr<OutputFile> PosixDisk::open_output(const std::string& name) {
  struct stat info {};
  bool exists = false;
  if (!may_replace(name, info, exists)) return nullptr;

  // The temporary file stands beside the output, so that the rename stays on one file
  // system. Its name begins with a dot and ends in .tmp: no output of the plan is named so.
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = dir + ".daverova-";
    append_decimal(temporary, pid_);
    temporary.push_back('-');
    append_decimal(temporary, temporary_count_++);
    temporary.append(".tmp");
    // Registered before it exists, so that a signal right after the creation removes it.
    remove_on_signal(temporary.c_str());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    remove_on_signal(nullptr);
    return nullptr;
  }
  // An output that existed keeps its permissions; a new one gets those of a new file.
  if (exists && S_ISREG(info.st_mode)) {
    const mode_t mode = info.st_mode & 07777;
    if (mode != new_file_mode_) ::fchmod(fd, mode);
  }
  return std::make_unique<PosixOutput>(fd, std::move(temporary), name);
}

}  // namespace daverova
