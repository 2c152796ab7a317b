#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace daverova {

/// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so that no
/// file the run opens takes one of their numbers and receives console output.
void open_standard_descriptors();

/// Makes every catchable signal that would end the process remove the temporary files
/// registered with register_temporary() and then end the process as the signal would have
/// (status 128 plus the signal number, also as process 1); a signal ignored at start stays
/// ignored. SIGXFSZ is ignored, so that a write past the file-size limit simply fails.
void install_signal_cleanup();

/// Creates the new temporary file `path` (at most 4,095 bytes; open with O_CREAT | O_EXCL)
/// for writing, registered so that a signal that ends the run removes it, on whatever
/// thread the signal is taken; `slot` receives the registration for release_temporary().
/// Returns the descriptor, or -1 with errno set. Once a signal is ending the run it makes
/// nothing and waits for the end.
int create_temporary_file(const char* path, int& slot);

/// Clears the registration of `slot` (-1 is ignored) once its file is renamed into place or
/// removed.
void release_temporary(int slot);

/// When a signal is ending the run, waits for the end; returns at once otherwise. Called
/// when a step on a temporary file failed, since the signal's clean-up may have removed it.
void wait_if_ending();

/// Blocks, for the life of the object, the signals sent to the process as a whole (SIGTERM,
/// SIGINT, SIGHUP and the like) on the calling thread; threads started meanwhile keep them
/// blocked, so that such a signal is handled on the thread that started them.
class WorkerSignalMask {
 public:
  WorkerSignalMask();
  ~WorkerSignalMask();
  WorkerSignalMask(const WorkerSignalMask&) = delete;
  WorkerSignalMask& operator=(const WorkerSignalMask&) = delete;

 private:
  sigset_t saved_;  ///< The caller's mask, given back at the end.
};

/// Starts a worker thread running `work(args...)` with the process-wide signals blocked, so
/// that only the thread that owns the clean-up takes them.
template <typename Work, typename... Args>
std::thread start_worker(Work&& work, Args&&... args) {
  const WorkerSignalMask blocked;
  return std::thread(std::forward<Work>(work), std::forward<Args>(args)...);
}

}  // namespace daverova
