#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <new>
#include <thread>

#include "common/posix_disk.h"
#include "common/process.h"
#include "index/poppler_extract.h"
#include "index/run_index.h"

namespace {

// The index folder is made with the mode of a new folder; one that stands there already must
// be a folder itself, not a link to one elsewhere, as no output is written through a link.
bool make_folder(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  return errno == ENOENT && ::mkdir(name.c_str(), 0777) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  daverova::open_standard_descriptors();
  daverova::install_signal_cleanup();
  daverova::quiet_poppler();
  try {
    daverova::PosixDisk disk;
    daverova::PosixDisk pages;
    daverova::IndexEnvironment env{disk, daverova::extract_with_poppler, make_folder, std::cout,
                                   std::cerr};
    env.pages = &pages;
    env.terminal = ::isatty(STDERR_FILENO) == 1;
    env.processors = std::thread::hardware_concurrency();
    return daverova::run_index(argc, argv, env);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: Out of memory." << std::endl;
    return 1;
  }
}
