#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/jobs.h"
#include "common/posix_disk.h"
#include "common/process.h"
#include "common/program.h"
#include "index/out_of_memory.h"
#include "index/poppler_extract.h"
#include "index/run_index.h"

namespace {

// The index folder is made with the mode of a new folder; one that stands there already must
// be a folder itself, not a link to one elsewhere, as no output is written through a link.
int make_folder(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  return ::mkdir(name.c_str(), 0777) == 0 ? 0 : errno;
}

std::vector<std::string> list_folder(const std::string& name) {
  std::vector<std::string> names;
  DIR* const dir = ::opendir(name.c_str());
  if (dir == nullptr) return names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
  }
  ::closedir(dir);
  return names;
}

// One entry of a tree being removed; an entry that stays lets the others go on.
int remove_entry(const char* path, const struct stat* /*info*/, int type, struct FTW* /*ftw*/) {
  if (type == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

// The whole tree below `name`, deepest first, links removed and never followed. The folders
// in it (an index generation's w, p and t, thousands of files) are removed on threads of
// their own: one after the other they took a tenth of a run.
bool remove_tree(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(name.c_str()) == 0;
  std::vector<std::thread> threads;
  for (const std::string& entry : list_folder(name)) {
    const std::string path = name + "/" + entry;
    if (threads.size() >= 4 || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      continue;
    }
    try {
      threads.push_back(daverova::start_worker(
          [path]() { ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }));
    } catch (const std::exception&) {
      break;  // the rest below, on this thread
    }
  }
  for (std::thread& thread : threads) thread.join();
  ::nftw(name.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  return ::lstat(name.c_str(), &info) != 0;
}

// The empty file `name`, new in a folder nobody reads yet, made ahead of its writing.
int make_new(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  return ::close(fd) == 0 ? 0 : errno;
}

// A file of a folder nobody reads yet, made by make_new or new here: written in place, as a
// failed run removes the folder whole. One that stands there is opened without O_CREAT, which
// would take the folder's lock for writing, as a new file does.
int write_new(const std::string& name, std::string_view bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return errno;
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(name.c_str());
  return error;
}

// Under a limit of address space (ulimit -v), at most eight malloc arenas: each thread's own
// would reserve 64 MB of it, which the limit counts, for the few megabytes a page needs. With
// no such limit each thread keeps an arena of its own: shared by fifteen threads, the arenas'
// locks took a quarter of the run's time. The user's own MALLOC_ARENA_MAX is kept.
void bound_malloc_arenas() {
  struct rlimit limit {};
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr || ::getrlimit(RLIMIT_AS, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return;
  }
  ::mallopt(M_ARENA_MAX, 8);
}

}  // namespace

int main(int argc, char** argv) {
  return daverova::program_main([&](std::ostream& out, std::ostream& err) {
    daverova::report_library_out_of_memory();
    bound_malloc_arenas();
    daverova::quiet_poppler();
    daverova::PosixDisk disk;
    daverova::PosixDisk pages;
    daverova::IndexEnvironment env{disk, daverova::extract_with_poppler, make_folder, out, err};
    env.list_folder = list_folder;
    env.remove_tree = remove_tree;
    env.write_new = write_new;
    env.make_new = make_new;
    env.pages = &pages;
    env.terminal = ::isatty(STDERR_FILENO) == 1;
    env.processors = daverova::usable_processors();
    return daverova::run_index(argc, argv, env);
  });
}
