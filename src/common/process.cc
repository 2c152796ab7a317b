#include "common/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace daverova {
namespace {

// What the signal handler reads: a name in a fixed buffer, and whether it is set. The name
// is written before the flag is raised and the flag lowered before the name changes, so the
// handler never sees half a name.
char temporary_name[4096];
volatile sig_atomic_t have_temporary = 0;

void on_signal(int signal) {
  if (have_temporary != 0) unlink(temporary_name);
  // The disposition is back to the default (SA_RESETHAND) and the signal is not blocked
  // (SA_NODEFER): raising it again ends the process with the signal's own status. As
  // process 1 of a namespace (a container's entry point) the kernel drops a signal whose
  // disposition is the default, so raise returns: the run then ends with the status a shell
  // reports for that signal.
  raise(signal);
  _exit(128 + signal);
}

// Every signal whose default action ends the process and that can be caught. SIGXFSZ is
// not among them: it is ignored, so that a write past the file-size limit fails as an
// ordinary write does.
std::vector<int> fatal_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  return signals;
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void install_signal_cleanup() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal : fatal_signals()) {
    // A signal the caller ignores (nohup, a shell's background job) stays ignored.
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

void remove_on_signal(const char* path) {
  have_temporary = 0;
  // The fences keep the compiler from moving the name's bytes across the flag: the handler
  // runs on this thread, so ordering against it is all that is needed.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path == nullptr) return;
  const size_t length = std::strlen(path);
  if (length >= sizeof temporary_name) return;
  std::memcpy(temporary_name, path, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  have_temporary = 1;
}

}  // namespace daverova
