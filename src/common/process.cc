#include "common/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace daverova {
namespace {

// The temporary files that a signal removes: a fixed table the handler can read without a
// lock. A slot is claimed (kClaimed) before its name is written and shows the name
// (kNamed) only once it is whole; the handler removes only named slots.
constexpr int kSlots = 64;
constexpr int kFree = 0;
constexpr int kClaimed = 1;
constexpr int kNamed = 2;
char temporary_names[kSlots][4096];
std::atomic<int> slot_state[kSlots];
// Raised by the handler before it removes anything: from then on no thread makes a
// temporary file.
std::atomic<int> ending{0};
// The threads between the start of making a temporary file and its registration with its
// name: the handler waits for them before it removes the registered files, so that a file
// made on another thread while the process ends is removed too.
std::atomic<int> creating{0};
thread_local int creating_here = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

void on_signal(int signal) {
  ending.store(1);
  // A thread taken by the signal in the middle of making a file does not go on: only the
  // others are waited for, and not for ever (a file system that hangs).
  for (long spins = 0; creating.load() > creating_here && spins < 10000000; ++spins) {
    sched_yield();
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot_state[slot].load() == kNamed) unlink(temporary_names[slot]);
  }
  // The disposition is back to the default (SA_RESETHAND) and the signal is not blocked
  // (SA_NODEFER): raising it again ends the process with the signal's own status. As
  // process 1 of a namespace (a container's entry point) the kernel drops a signal whose
  // disposition is the default, so raise returns: the run then ends with the status a shell
  // reports for that signal.
  raise(signal);
  _exit(128 + signal);
}

// The signals sent to the process as a whole, whose default action ends it: worker threads
// block them, so that the thread that started the workers takes them.
std::vector<int> process_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGIO,   SIGVTALRM, SIGPROF};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  return signals;
}

// Every signal whose default action ends the process and that can be caught: the ones sent
// to the process, and the ones a thread brings on itself (a fault, abort, a closed pipe).
// SIGXFSZ is not among them: it is ignored, so that a write past the file-size limit fails
// as an ordinary write does.
std::vector<int> fatal_signals() {
  std::vector<int> signals = process_signals();
  for (const int signal : {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGPIPE, SIGSYS}) {
    signals.push_back(signal);
  }
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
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

namespace {

int register_temporary(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= sizeof temporary_names[0]) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    int expected = kFree;
    if (!slot_state[slot].compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(temporary_names[slot], path, length + 1);
    slot_state[slot].store(kNamed);
    return slot;
  }
  return -1;
}

}  // namespace

void wait_if_ending() {
  // The thread that took the signal ends the process; this one waits for it and writes
  // nothing more.
  while (ending.load() != 0) pause();
}

int create_temporary_file(const char* path, int& slot) {
  creating_here = 1;
  creating.fetch_add(1);
  if (ending.load() != 0) {
    creating.fetch_sub(1);
    creating_here = 0;
    wait_if_ending();
  }
  // Registered before it exists, so that a signal right after the creation removes it.
  slot = register_temporary(path);
  int fd = -1;
  int error = ENAMETOOLONG;
  if (slot >= 0) {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = errno;
  }
  creating.fetch_sub(1);
  creating_here = 0;
  if (fd < 0) {
    release_temporary(slot);
    slot = -1;
  }
  errno = error;
  return fd;
}

void release_temporary(int slot) {
  if (slot >= 0 && slot < kSlots) slot_state[slot].store(kFree);
}

WorkerSignalMask::WorkerSignalMask() : saved_() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : process_signals()) sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

WorkerSignalMask::~WorkerSignalMask() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace daverova
