/*
 * Finds programs and skin folders, runs programs as child processes with their output captured in
 * memory, and passes stop signals on to them. Child::start enters the process number in `running`,
 * where on_stop finds it; poll_end and the destructor take it out again. wait_for drives a group
 * of children to their end and turns to SIGKILL when a stop signal has not ended them in time.
 * install_stop_signals has to run before the first start, or a signal ends this process without
 * reaching the children.
 */
#include "site/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/console.h"

namespace daverova {
namespace {

// The children the signal handler stops: their process numbers, 0 for a free slot.
constexpr int kSlots = 4;
std::atomic<pid_t> running[kSlots];
volatile sig_atomic_t caught_signal = 0;

static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads these");

// Keeps to lock-free atomics and kill(), which are allowed in a signal handler. The first signal
// is the one remembered; a later one still sends SIGTERM again.
void on_stop(int signal) {
  if (caught_signal == 0) caught_signal = signal;
  for (auto& slot : running) {
    const pid_t pid = slot.load();
    if (pid > 0) ::kill(pid, SIGTERM);
  }
}

const int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                            SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGXCPU};

// The regular-file test matters because a folder with search permission also passes access() with
// X_OK.
bool executable(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string own_folder() {
  std::string path(4096, '\0');
  // readlink() writes no terminating zero, so the returned length alone tells where the path ends.
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  path.resize(static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Looks beside the running program first, then at its place in the build tree, then through PATH,
// so a program installed alongside wins over one of the same name elsewhere. Returns an empty
// string when none is found.
std::string find_program(const std::string& self_folder, const std::string& name,
                         const std::string& build_path) {
  if (!self_folder.empty()) {
    if (executable(self_folder + "/" + name)) return self_folder + "/" + name;
    if (!build_path.empty() && executable(self_folder + "/" + build_path)) {
      return self_folder + "/" + build_path;
    }
  }
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // For "/a:/b", of size 5, `start` takes the values 0 and 3 and then 6, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    // An empty entry, or a relative one, would name the working folder: never looked in.
    if (!folder.empty() && folder[0] == '/' && executable(folder + "/" + name)) {
      return folder + "/" + name;
    }
    start = end + 1;
  }
  return {};
}

std::string find_skin(const std::string& self_folder, const std::string& name) {
  if (self_folder.empty()) return {};
  const std::string installed = self_folder + "/../share/daverova/skins/" + name;
  if (is_folder(installed)) return installed;
  // In the build tree, the skins as the build put them together.
  const std::string built = self_folder + "/skins/" + name;
  if (is_folder(built)) return built;
  return {};
}

// Gives a text that changes when the file's size, modification time or inode does, so comparing
// two of them shows a replaced file without reading it. An empty path and a file that cannot be
// examined have texts of their own.
std::string file_identity(const std::string& path) {
  if (path.empty()) return "none";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + " missing";
  return path + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
         "." + std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ino);
}

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in poll() returns at once to look at the signal.
  for (const int signal : kStopSignals) {
    struct sigaction before {};
    // A signal ignored from the start stays ignored, as SIGHUP is under nohup.
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

int stop_signal() { return caught_signal; }

// Restores the default action and raises the signal again, so that the parent process sees a death
// by signal and not an ordinary exit. The _exit is reached only if the signal does not end the
// process; SIGINT, number 2, would then give 130.
void end_by_signal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

Child::~Child() {
  // Once the child has been waited for, its number may belong to another process, so it must not
  // be signalled any more.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (slot_ >= 0) running[slot_].store(0);
  for (const int fd : {pidfd_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Returns true only once the program has replaced the forked child. Both ends of the report pipe
// close on exec: a successful execv makes the parent read end of file, while a failed step sends
// its errno through the pipe first.
bool Child::start(const std::string& program, const std::vector<std::string>& args,
                  const std::string& folder, std::string* err) {
  // Files in memory take the output without anyone reading along, so the child cannot block as it
  // would on a full pipe.
  out_ = ::memfd_create("daverova-site-out", MFD_CLOEXEC);
  err_ = ::memfd_create("daverova-site-err", MFD_CLOEXEC);
  int report[2] = {-1, -1};
  if (out_ < 0 || err_ < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    *err = reason_text(errno);
    return false;
  }
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change from here on. Building the list before
  // fork() also spares the child any allocation.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *err = reason_text(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (pid == 0) {
    // The child: it ends with the run, also when the run is killed.
    for (const int signal : kStopSignals) {
      struct sigaction before {};
      // Until execv the child has the parent's handler and a copy of `running`, so a signal to it
      // would otherwise stop its siblings. Ignored signals stay ignored in the new program.
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
        ::signal(signal, SIG_DFL);
      }
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl() took effect, in which case no death signal would
    // come.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    // Descriptors made by dup2() do not close on exec, so 0, 1 and 2 survive while out_ and err_
    // themselves close.
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out_, 1) < 0 || ::dup2(err_, 2) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      // Saved first, since write() may change errno.
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  pid_ = pid;
  for (int i = 0; i < kSlots; ++i) {
    // Set anew for each slot, because a failed exchange overwrites it with the number found there.
    pid_t free_slot = 0;
    if (running[i].compare_exchange_strong(free_slot, pid)) {
      slot_ = i;
      break;
    }
  }
  // A signal that came before the slot was taken finds the child here.
  if (caught_signal != 0) ::kill(pid, SIGTERM);
  ::close(report[1]);
  int error = 0;
  ssize_t got = 0;
  do {
    // This end of file arrives only because the parent has closed its own write end. Stop signals
    // can interrupt the read, as their handler is installed without SA_RESTART.
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid, &status_, 0);
    ended_ = true;
    *err = reason_text(error);
    return false;
  }
  // The descriptor becomes readable when the child ends, which lets wait_for sleep in poll(); it
  // is -1 where the call is not supported.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return true;
}

bool Child::poll_end() {
  if (ended_) return true;
  pid_t done = 0;
  do {
    done = ::waitpid(pid_, &status_, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Zero means still running. An error such as ECHILD counts as ended, so that wait_for cannot
  // loop on it forever.
  if (done == 0) return false;
  ended_ = true;
  if (slot_ >= 0) running[slot_].store(0);
  // Another child may take the slot from now on, and the destructor must not clear it then.
  slot_ = -1;
  return true;
}

bool Child::succeeded() const { return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

std::string Child::how_it_ended() const {
  if (WIFSIGNALED(status_)) return "ended by signal " + std::to_string(WTERMSIG(status_));
  return "exit status " + std::to_string(WEXITSTATUS(status_));
}

std::string Child::output(int which) const {
  const int fd = which == 1 ? out_ : err_;
  std::string text;
  if (fd < 0) return text;
  constexpr size_t kLimit = 1 << 20;
  char buffer[8192];
  off_t at = 0;
  while (text.size() < kLimit) {
    // The child's descriptor shares its file offset with this one, so a plain read() would move
    // the place where the child writes next; pread() leaves it alone.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  // Short reads can carry the text past the limit by less than one buffer.
  if (text.size() > kLimit) text.resize(kLimit);
  return text;
}

void wait_for(const std::vector<Child*>& children, const std::function<void()>& tick, int tick_ms) {
  auto killed_at = std::chrono::steady_clock::time_point();
  for (;;) {
    std::vector<pollfd> ends;
    bool all_ended = true;
    bool all_descriptors = true;
    for (Child* child : children) {
      if (child->poll_end()) continue;
      all_ended = false;
      if (child->end_descriptor() < 0) all_descriptors = false;
      ends.push_back(pollfd{child->end_descriptor(), POLLIN, 0});
    }
    if (all_ended) return;
    if (stop_signal() != 0) {
      const auto now = std::chrono::steady_clock::now();
      // The handler has already sent SIGTERM; the five seconds of grace count from the first round
      // that notices the signal.
      if (killed_at == std::chrono::steady_clock::time_point()) killed_at = now;
      if (now - killed_at > std::chrono::seconds(5)) {
        for (Child* child : children) {
          // Collecting ended children first clears their slots, so SIGKILL does not go to a number
          // that is no longer theirs.
          if (!child->ended()) child->poll_end();
        }
        for (auto& slot : running) {
          const pid_t pid = slot.load();
          if (pid > 0) ::kill(pid, SIGKILL);
        }
      }
    }
    // Runs once per round, before each wait, and not at all when every child has already ended.
    tick();
    // Without pidfds (an old kernel), look again every 10 ms.
    ::poll(all_descriptors ? ends.data() : nullptr, all_descriptors ? ends.size() : 0,
           all_descriptors ? tick_ms : std::min(tick_ms, 10));
  }
}

}  // namespace daverova
