#include <iostream>
#include <new>

#include "common/console.h"
#include "common/posix_disk.h"
#include "common/process.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the number of a closed console stream.
  daverova::open_standard_descriptors();
  daverova::install_signal_cleanup();
  // Damaged input can ask for more memory than there is (a table of contents of levels
  // swinging between the bounds grows by kilobytes per bookmark): end the run with a
  // message and the failure status rather than abort.
  try {
    // Standard output through a buffer of our own, which keeps the reason of a failed write.
    daverova::DescriptorBuffer out_buffer(1);
    std::ostream out(&out_buffer);
    daverova::PosixDisk disk;
    return daverova::run(argc, argv, disk, out, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: Out of memory." << std::endl;
    return 1;
  }
}
