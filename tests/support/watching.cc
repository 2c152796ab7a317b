/*
 * Waits for a file to settle and runs test bodies apart from the test process. The first polls the
 * file's stamp against the clock; the second forks a child that enters its own mount namespace,
 * and brings the body's text back through a pipe.
 */
#include "support/watching.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/watch.h"

namespace daverova_test {
namespace {

// Everything the descriptor gives until its end; closes it.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

}  // namespace

bool wait_until_watchable(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    daverova::FileStamp stamp;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (daverova::stamp_of(path, stamp) && !daverova::changed_too_recently(stamp, now)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string in_mount_namespace(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string result;
    if (unshare(CLONE_NEWNS) != 0) {
      result = std::string("SKIP: no mount namespace: ") + std::strerror(errno);
    } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      result = std::string("SKIP: cannot make the mounts private: ") + std::strerror(errno);
    } else {
      // Runs in the forked child, so a failure reaches the parent only through the returned text.
      result = body();
    }
    const ssize_t written = write(pipe_fds[1], result.data(), result.size());
    // _exit skips the exit handlers and stream buffers copied from the parent.
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  // While the parent held this end open, drain would never see the end of the pipe.
  close(pipe_fds[1]);
  // Read before waitpid: a result larger than the pipe holds would otherwise block the child and
  // the parent for good.
  const std::string result = drain(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed: " + result;
  return result;
}

}  // namespace daverova_test
