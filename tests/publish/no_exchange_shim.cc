// Preloaded into daverova-site (LD_PRELOAD) to stand for a file system without
// RENAME_EXCHANGE: renameat2() with that flag fails with EINVAL, as such a file system
// answers. Every other call goes to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace {

using RenameFunction = int (*)(int, const char*, int, const char*, unsigned);

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
  static const auto real_rename = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "renameat2"));
  if ((flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return real_rename(from_dir, from, to_dir, to, flags);
}
