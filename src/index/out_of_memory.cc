#include "index/out_of_memory.h"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>

// The library aborts when an allocation fails (after printing "Out of memory"). Its
// allocations go through malloc, calloc and realloc, which are wrapped here to note a failure,
// so that the abort that follows can be told from any other. Builds with a sanitizer keep
// its allocator: it wraps these functions itself.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define DAVEROVA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DAVEROVA_SANITIZED 1
#endif

namespace {

volatile sig_atomic_t allocation_failed = 0;
struct sigaction earlier_abort {};

void on_abort(int signal) {
  if (allocation_failed != 0) {
    static const char kMessage[] =
        "Error: Out of memory."
        "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    static_cast<void>(ignored);
    ::_exit(1);
  }
  ::sigaction(SIGABRT, &earlier_abort, nullptr);
  if (earlier_abort.sa_handler != SIG_DFL && earlier_abort.sa_handler != SIG_IGN) {
    earlier_abort.sa_handler(signal);
  }
  ::raise(signal);
}

}  // namespace

#ifndef DAVEROVA_SANITIZED
extern "C" {
void* __libc_malloc(size_t size);                // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(size_t count, size_t size);  // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* old, size_t size);    // NOLINT(bugprone-reserved-identifier)

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void* malloc(size_t size) {
  void* const p = __libc_malloc(size);
  if (p == nullptr && size != 0) allocation_failed = 1;
  return p;
}
void* calloc(size_t count, size_t size) {
  void* const p = __libc_calloc(count, size);
  if (p == nullptr && count != 0 && size != 0) allocation_failed = 1;
  return p;
}
void* realloc(void* old, size_t size) {
  void* const p = __libc_realloc(old, size);
  if (p == nullptr && size != 0) allocation_failed = 1;
  return p;
}
}
#endif

namespace daverova {

void report_library_out_of_memory() {
  // Standard error buffered: the program's own messages are flushed as they are written
  // (std::cerr flushes after each), while the library's "Out of memory" before its abort
  // stays in the buffer, which an abort does not write out.
  static char buffer[BUFSIZ];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  struct sigaction action {};
  action.sa_handler = on_abort;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGABRT, &action, &earlier_abort);
}

}  // namespace daverova
