// limit_run AS_BYTES FSIZE_BYTES REPORT PROGRAM [ARG]...
// Runs PROGRAM with the given address-space and file-size limits (0: unchanged) and with
// SIGXFSZ ignored, so that a write past the file-size limit fails with an error instead
// of ending the program. Writes "STATUS SIGNAL PEAK_RSS_KIB" to REPORT. Being small, it
// also keeps the peak resident set of PROGRAM free of the memory of whoever started it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

bool set_limit(int resource, const char* text) {
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  if (value == 0) return true;
  const rlimit limit{value, value};
  return setrlimit(resource, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: limit_run AS_BYTES FSIZE_BYTES REPORT PROGRAM [ARG]...\n");
    return 126;
  }
  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    if (!set_limit(RLIMIT_AS, argv[1]) || !set_limit(RLIMIT_FSIZE, argv[2])) _exit(126);
    // An ignored signal stays ignored across the exec.
    std::signal(SIGXFSZ, SIG_IGN);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 126;
  std::FILE* report = std::fopen(argv[3], "w");
  if (report == nullptr) return 126;
  std::fprintf(report, "%d %d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               WIFSIGNALED(status) ? WTERMSIG(status) : 0, usage.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 126;
}
