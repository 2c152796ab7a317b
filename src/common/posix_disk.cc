#include "common/posix_disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "common/names.h"
#include "common/process.h"
#include "common/watch.h"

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

class PosixWatch : public FileWatch {
 public:
  PosixWatch(ChangeNotifier& notifier, int wd, std::string name)
      : notifier_(notifier), wd_(wd), events_(notifier.events(wd)), name_(std::move(name)) {}
  PosixWatch(const PosixWatch&) = delete;
  PosixWatch& operator=(const PosixWatch&) = delete;
  ~PosixWatch() override { notifier_.remove(wd_); }

  // Set after the notification, so that a change in between shows in one or the other.
  bool take_stamp() { return stamp_of(name_, stamp_); }
  const FileStamp& stamp() const { return stamp_; }

  // Unchanged only while both signs agree: no event, and the name still shows the same file
  // with the same size and times.
  bool unchanged() override {
    if (notifier_.events(wd_) != events_) return false;
    FileStamp now;
    return stamp_of(name_, now) && same_stamp(now, stamp_);
  }

 private:
  ChangeNotifier& notifier_;
  const int wd_;
  const uint64_t events_;
  const std::string name_;
  FileStamp stamp_;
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

// Every rule of watching is here. A watch needs both signs of a change to be trustworthy:
// the notification, and the stamp of the name.
std::unique_ptr<FileWatch> PosixDisk::watch(const std::string& name) {
  if (notifier_ == nullptr) notifier_ = std::make_unique<ChangeNotifier>();
  const int wd = notifier_->add(name);
  if (wd < 0) return nullptr;
  auto watch = std::make_unique<PosixWatch>(*notifier_, wd, name);
  // A link could be pointed elsewhere without a sign on the file watched: only a name that
  // is a regular file itself is watched. The stamp is taken after the notification is set,
  // so that a replacement in between shows as an event.
  if (!watch->take_stamp()) return nullptr;
  // Another machine's writes make no notification here, nor change the stamp in step.
  if (!notifications_are_complete(name.c_str())) return nullptr;
  // A file changed within the last tick of the clock could change again without a new
  // time: until its times are older, it is read at every use.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || changed_too_recently(watch->stamp(), now)) {
    return nullptr;
  }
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
