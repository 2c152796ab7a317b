#include <unistd.h>

#include "burst/burst.h"
#include "burst/interrupts.h"
#include "burst/posix_folder.h"
#include "common/posix_disk.h"
#include "common/program.h"

int main(int argc, char** argv) {
  return daverova::program_main([&](std::ostream& out, std::ostream& err) {
    // Before any other thread: an interrupt removes the staging folder, from a thread of
    // its own, and every other thread keeps the signals blocked.
    daverova::start_interrupt_thread();
    daverova::PosixDisk disk;
    daverova::PosixFolder folder;
    return daverova::run_burst(argc, argv, disk, folder, out, err, ::isatty(STDERR_FILENO) == 1);
  });
}
