/*
 * Runs a program to its end and returns its status and console output, reporting failures of the
 * system calls in the parent as exceptions. Two CaptureFile objects are opened before the fork,
 * the child inherits their descriptors as its output streams, and the parent reads the files by
 * name after waitpid. Their destructors remove the files on every return or throw in the parent.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace daverova_test {
namespace {

// A capture file in the system's temporary directory, removed when it goes out of scope.
class CaptureFile {
 public:
  CaptureFile() {
    path_ = (std::filesystem::temp_directory_path() / "daverova_capture_XXXXXX").string();
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) throw std::runtime_error("mkstemp failed: " + std::string(std::strerror(errno)));
  }
  ~CaptureFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int fd() const { return fd_; }

  std::string contents() const {
    // A new stream starts at byte 0, whereas the offset of fd_ is shared with the child and has
    // moved with its output.
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

RunOutput run_binary(const std::string& program, const std::string& work_dir,
                     const std::vector<std::string>& args, bool merged) {
  CaptureFile out;
  CaptureFile err;

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("daverova");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    // When merged, both streams share one open file and so one offset; each write follows the last
    // instead of overwriting it.
    if (null_in < 0 || dup2(null_in, STDIN_FILENO) < 0 || dup2(out.fd(), STDOUT_FILENO) < 0 ||
        dup2(merged ? out.fd() : err.fd(), STDERR_FILENO) < 0 || chdir(work_dir.c_str()) != 0) {
      // _exit skips destructors and stdio buffers copied from the parent.
      _exit(126);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  int wait_status = 0;
  // A signal handled during the wait is no failure, so the wait starts again.
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR)
      throw std::runtime_error("waitpid failed: " + std::string(std::strerror(errno)));
  }
  RunOutput result;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    // A program killed by signal 9 gives 137, which an ordinary exit with 137 would give too.
    result.status = 128 + WTERMSIG(wait_status);
  }
  result.out = out.contents();
  result.err = err.contents();
  return result;
}

}  // namespace daverova_test
