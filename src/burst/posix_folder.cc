#include "burst/posix_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace daverova {

bool PosixFolder::enter(const std::string& folder, std::string* err) {
  // Each missing folder on the way is made in turn, as mkdir -p does.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *err = std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  if (::chdir(folder.c_str()) != 0) {
    *err = std::strerror(errno);
    return false;
  }
  return true;
}

BurstFolder::Removal PosixFolder::remove(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0)
    return errno == ENOENT ? Removal::kAbsent : Removal::kFailed;
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return Removal::kKept;
  // unlink removes a link itself, never the file it names.
  return ::unlink(name.c_str()) == 0 ? Removal::kRemoved : Removal::kFailed;
}

}  // namespace daverova
