// limit_run AS_BYTES FSIZE_BYTES CLOSED REPORT PROGRAM [ARG]...
// Runs PROGRAM with the given address-space and file-size limits (0: unchanged), with
// SIGXFSZ ignored, so that a write past the file-size limit fails with an error instead of
// ending the program, and with the standard descriptors named in CLOSED (digits 0 to 2, or
// "-" for none) closed. SIGINT, SIGTERM and SIGHUP sent to limit_run are passed on to
// PROGRAM. Writes "STATUS SIGNAL PEAK_RSS_KIB" to REPORT. Being small, it also keeps the
// peak resident set of PROGRAM free of the memory of whoever started it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t child_pid = 0;

void pass_on(int signal) {
  if (child_pid > 0) kill(child_pid, signal);
}

bool set_limit(int resource, const char* text) {
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  if (value == 0) return true;
  const rlimit limit{value, value};
  return setrlimit(resource, &limit) == 0;
}

constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: limit_run AS_BYTES FSIZE_BYTES CLOSED REPORT PROGRAM [ARG]...\n");
    return 126;
  }
  // The signals to pass on are held back until the child's number is known.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int signal : kPassedOn) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &before);
  struct sigaction action {};
  action.sa_handler = pass_on;
  sigemptyset(&action.sa_mask);
  for (const int signal : kPassedOn) sigaction(signal, &action, nullptr);

  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    if (!set_limit(RLIMIT_AS, argv[1]) || !set_limit(RLIMIT_FSIZE, argv[2])) _exit(126);
    // An ignored signal stays ignored across the exec; handled ones return to the default.
    std::signal(SIGXFSZ, SIG_IGN);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (std::strcmp(argv[3], "-") != 0) {
      for (const char* digit = argv[3]; *digit != '\0'; ++digit) close(*digit - '0');
    }
    execv(argv[5], argv + 5);
    _exit(127);
  }
  child_pid = child;
  sigprocmask(SIG_SETMASK, &before, nullptr);

  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) != child) {
    if (errno != EINTR) return 126;
  }
  std::FILE* report = std::fopen(argv[4], "w");
  if (report == nullptr) return 126;
  std::fprintf(report, "%d %d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               WIFSIGNALED(status) ? WTERMSIG(status) : 0, usage.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 126;
}
