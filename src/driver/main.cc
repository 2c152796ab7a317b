/*
 * Runs the program on the process's own file system, inside the common main wrapper.
 */
#include "common/posix_disk.h"
#include "common/program.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  return daverova::program_main([&](std::ostream& out, std::ostream& err) {
    daverova::PosixDisk disk;
    return daverova::run(argc, argv, disk, out, err);
  });
}
