#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/jobs.h"
#include "common/posix_disk.h"
#include "common/program.h"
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
  return daverova::program_main([&](std::ostream& out, std::ostream& err) {
    daverova::quiet_poppler();
    daverova::PosixDisk disk;
    daverova::PosixDisk pages;
    daverova::IndexEnvironment env{disk, daverova::extract_with_poppler, make_folder, out, err};
    env.pages = &pages;
    env.terminal = ::isatty(STDERR_FILENO) == 1;
    env.processors = daverova::usable_processors();
    return daverova::run_index(argc, argv, env);
  });
}
