// limit_run [--as BYTES] [--fsize BYTES] [--close DIGITS] [--ignore SIGNALS] [--unprivileged]
//           [--timeout SECONDS] REPORT PROGRAM [ARG]...
// Runs PROGRAM (a path, or a name looked up on PATH) under the given address-space and
// file-size limits, without core files, with every signal at its default action and
// unblocked but for the SIGNALS (numbers, separated by commas) ignored, with the standard
// descriptors named in DIGITS (0 to 2) closed, and, with --unprivileged when started as
// root, as the user and group nobody. A program still running after the timeout is killed.
// Writes the program's process number to REPORT.pid as soon as it is known, and
// "STATUS SIGNAL PEAK_RSS_KIB TIMED_OUT" to REPORT when it has ended. Being small, it also
// keeps the peak resident set of PROGRAM free of the memory of whoever started it.
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t timed_out = 0;

void on_alarm(int) {
  timed_out = 1;
  if (child_pid > 0) kill(child_pid, SIGKILL);
}

bool set_limit(int resource, unsigned long long value) {
  if (value == 0) return true;
  const rlimit limit{value, value};
  return setrlimit(resource, &limit) == 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: limit_run [--as BYTES] [--fsize BYTES] [--close DIGITS] [--ignore SIGNALS] "
               "[--unprivileged] [--timeout SECONDS] REPORT PROGRAM [ARG]...\n");
  return 126;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long address_space = 0;
  unsigned long long file_size = 0;
  const char* closed = "";
  const char* ignored = "";
  bool unprivileged = false;
  unsigned timeout = 0;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    const std::string option = argv[at];
    if (option == "--unprivileged") {
      unprivileged = true;
      continue;
    }
    if (at + 1 >= argc) return usage();
    const char* value = argv[++at];
    if (option == "--as") {
      address_space = std::strtoull(value, nullptr, 10);
    } else if (option == "--fsize") {
      file_size = std::strtoull(value, nullptr, 10);
    } else if (option == "--close") {
      closed = value;
    } else if (option == "--ignore") {
      ignored = value;
    } else if (option == "--timeout") {
      timeout = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else {
      return usage();
    }
  }
  if (argc - at < 2) return usage();
  const char* report_name = argv[at];
  char** program = argv + at + 1;

  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    const rlimit no_core{0, 0};
    if (!set_limit(RLIMIT_AS, address_space) || !set_limit(RLIMIT_FSIZE, file_size) ||
        setrlimit(RLIMIT_CORE, &no_core) != 0) {
      _exit(126);
    }
    // What the tests' own process ignores or blocks does not reach the program; an ignored
    // signal stays ignored across the exec.
    for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
    for (const char* at = ignored; *at != '\0';) {
      char* end = nullptr;
      std::signal(static_cast<int>(std::strtol(at, &end, 10)), SIG_IGN);
      at = *end == ',' ? end + 1 : end;
      if (end == at && *end != '\0') _exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (unprivileged && geteuid() == 0) {
      const gid_t nobody_group = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(nobody_group) != 0 || setuid(65534) != 0) {
        _exit(126);
      }
    }
    for (const char* digit = closed; *digit != '\0'; ++digit) close(*digit - '0');
    execvp(program[0], program);
    _exit(127);
  }
  child_pid = child;
  {
    const std::string pid_name = std::string(report_name) + ".pid";
    const std::string temporary = pid_name + ".new";
    std::FILE* pid_file = std::fopen(temporary.c_str(), "w");
    if (pid_file == nullptr) return 126;
    std::fprintf(pid_file, "%d\n", static_cast<int>(child));
    // Renamed into place, so that a reader never sees half a number.
    if (std::fclose(pid_file) != 0 || std::rename(temporary.c_str(), pid_name.c_str()) != 0) {
      return 126;
    }
  }
  if (timeout > 0) {
    std::signal(SIGALRM, on_alarm);
    alarm(timeout);
  }

  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) != child) {
    if (errno != EINTR) return 126;
  }
  std::FILE* report = std::fopen(report_name, "w");
  if (report == nullptr) return 126;
  std::fprintf(report, "%d %d %ld %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               WIFSIGNALED(status) ? WTERMSIG(status) : 0, usage.ru_maxrss,
               static_cast<int>(timed_out));
  return std::fclose(report) == 0 ? 0 : 126;
}
