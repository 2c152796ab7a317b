#include <unistd.h>

#include <iostream>
#include <new>

#include "burst/burst.h"
#include "burst/interrupts.h"
#include "burst/posix_folder.h"
#include "common/posix_disk.h"
#include "common/process.h"

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the number of a closed console stream.
  daverova::open_standard_descriptors();
  daverova::install_signal_cleanup();
  daverova::start_interrupt_thread();
  try {
    daverova::PosixDisk disk;
    daverova::PosixFolder folder;
    return daverova::run_burst(argc, argv, disk, folder, std::cout, std::cerr,
                               ::isatty(STDERR_FILENO) == 1);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: Out of memory." << std::endl;
    return 1;
  }
}
