#pragma once

namespace daverova {

/// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so that no
/// file the run opens takes one of their numbers and receives console output.
void open_standard_descriptors();

/// Makes every catchable signal that would end the process remove the temporary file
/// registered with remove_on_signal() and then end the process as the signal would have
/// (status 128 plus the signal number, also as process 1); a signal ignored at start stays
/// ignored. SIGXFSZ is ignored, so that a write past the file-size limit simply fails.
void install_signal_cleanup();

/// Registers `path` (at most 4,095 bytes) as the file to remove when a signal ends the run;
/// null clears the registration.
void remove_on_signal(const char* path);

}  // namespace daverova
