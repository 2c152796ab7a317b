#pragma once

#include <mutex>

namespace daverova {

/// Held by whatever changes the burst folder (a page file written, the files put in place),
/// and by the interrupt thread while it cleans up, so that it never cleans up half a step.
std::mutex& folder_lock();

/// The moments of a burst at which a test may stop it, to send a signal at that very point.
enum class Moment {
  kStaged,         ///< The staging folder is made; nothing is written yet.
  kPagesWritten,   ///< Every page file is staged, doc_data.txt before them.
  kDataStaged,     ///< doc_data.txt is staged; pages may still be written.
  kJournalPlaced,  ///< The journal stands (the folder's lock is held).
  kPagesPlaced,    ///< The page files are in place (the lock is held).
  kDataPlaced,     ///< doc_data.txt is in place, the journal not yet removed (lock held).
  kDone,           ///< The last step is over.
  kInterrupted,    ///< The interrupt thread holds the folder's lock and cleans up next.
};

/// Sets the function called at each moment (null for none); for tests only.
void set_moment_hook(void (*hook)(Moment));

/// Calls the function set with set_moment_hook(), if any.
void reach(Moment moment);

/// Sets the staging folder that an interrupt, or running out of memory where no handler
/// can catch it, removes before the process ends; null when there is none (before it is
/// made, and once its files are in place). Call with folder_lock() held.
void set_staging_to_remove(const char* name);

/// Removes the staging folder set with set_staging_to_remove(), if any, when the run ends
/// on an exception that no step of it caught (running out of memory in between).
void remove_staging_now();

/// Blocks the signals by which a process is ended from outside (SIGTERM, SIGINT, SIGHUP,
/// SIGQUIT, ...) in the calling thread and so in the threads it starts later, and starts a
/// thread that waits for them: on one, it takes folder_lock(), removes the staging folder
/// when one is set, and ends the process as the signal would. A signal ignored at start
/// stays ignored. Also makes the end of the process through std::terminate on a bad_alloc
/// (one thrown through a noexcept frame) print "Error: Out of memory." and exit with 1
/// after removing the staging folder. Call once, before any other thread starts.
void start_interrupt_thread();

}  // namespace daverova
