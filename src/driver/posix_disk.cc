/*
 * Carries out the Disk operations with POSIX calls, each open descriptor owned by an object that
 * closes it. Reading and probing share one opening routine, so they agree on what counts as a
 * file. A failed write is remembered until close reports it.
 */
#include "driver/posix_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace daverova {
namespace {

// Opens `name` for reading and tells its size; -1 when it does not open as a file. A
// directory opens on Linux and reads as nothing, so it is refused like a missing file.
int open_for_reading(const std::string& name, size_t& size) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  // The size is only a hint: files such as those in /proc may report 0 and still hold data.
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
    // One read may return less than was asked, so only the end of the file makes the count short.
    while (done < size) {
      const ssize_t got = ::read(fd_, buffer + done, size - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
  }

  size_t size_hint() const override { return size_; }

 private:
  const int fd_;
  const size_t size_;
};

class PosixOutput : public OutputFile {
 public:
  explicit PosixOutput(int fd) : fd_(fd) {}
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;
  // The outcome is lost here, so a caller that needs it must call close itself.
  ~PosixOutput() override { close(); }

  bool write(std::string_view bytes) override {
    // After one failure nothing more is written, so no later bytes land behind a gap.
    if (failed_) return false;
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
    if (::close(fd_) != 0) failed_ = true;
    // Marks the descriptor as given up even after an error, since Linux frees it anyway and a
    // second close could hit a descriptor opened since.
    fd_ = -1;
    return !failed_;
  }

 private:
  int fd_;
  bool failed_ = false;
};

}  // namespace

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

std::unique_ptr<OutputFile> PosixDisk::open_output(const std::string& name) {
  // An existing file is emptied as soon as it is opened, before any write.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixOutput>(fd);
}

}  // namespace daverova
