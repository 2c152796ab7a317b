#include "burst/interrupts.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "burst/failures.h"
#include "burst/posix_folder.h"

namespace daverova {
namespace {

std::atomic<const char*> staging_to_remove{nullptr};
std::atomic<void (*)(Moment)> moment_hook{nullptr};

// The signals sent to end a process from outside. Those a fault raises in the thread
// that caused it (SIGSEGV, SIGPIPE, ...) are left to the common handlers.
sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}

void wait_for_interrupts(sigset_t set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  {
    // Never unlocked: the process ends with the lock held, so no file is begun after the
    // staging folder is gone.
    folder_lock().lock();
    reach(Moment::kInterrupted);
    const char* staging = staging_to_remove.load();
    if (staging != nullptr) remove_folder_tree(staging);
  }
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  _exit(128 + signal);
}

[[noreturn]] void on_terminate() {
  bool out_of_memory = false;
  try {
    if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::exception& error) {
    // qpdf's zlib errors: its object-stream writer ends the process here when zlib has no
    // memory to begin compressing (the error passes a destructor of the library).
    out_of_memory = says_out_of_memory(error.what());
  } catch (...) {
  }
  // The folder's lock, so that no other thread begins a file after the staging folder is
  // gone; never unlocked, as the process ends here. This thread may hold it already (a
  // failure while it wrote a file): after a while the folder is cleaned without it.
  for (int attempt = 0; attempt < 2000 && !folder_lock().try_lock(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const char* staging = staging_to_remove.load();
  if (staging != nullptr) remove_folder_tree(staging);
  if (out_of_memory) {
    static const char kMessage[] = "Error: Out of memory.";
    const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    const ssize_t also_ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    (void)also_ignored;
    _exit(1);
  }
  std::abort();
}

}  // namespace

std::mutex& folder_lock() {
  static std::mutex lock;
  return lock;
}

void set_moment_hook(void (*hook)(Moment)) { moment_hook = hook; }

void reach(Moment moment) {
  void (*const hook)(Moment) = moment_hook.load();
  if (hook != nullptr) hook(moment);
}

void set_staging_to_remove(const char* name) { staging_to_remove = name; }

void remove_staging_now() {
  const char* staging = staging_to_remove.exchange(nullptr);
  if (staging != nullptr) remove_folder_tree(staging);
}

void start_interrupt_thread() {
  std::set_terminate(on_terminate);
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread(wait_for_interrupts, set).detach();
  } catch (const std::system_error&) {
    // Without the thread the signals must not stay blocked: the common handlers take them.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace daverova
