// Preloaded into daverova-site (LD_PRELOAD) to stand for a system that refuses a second link
// to the files of the live site (another owner's files under protected_hardlinks, a file at
// its link limit): link() from a path that begins with $DAVEROVA_NO_LINK_FROM fails with
// EPERM. Every other call goes to the C library.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using LinkFunction = int (*)(const char*, const char*);

}  // namespace

extern "C" int link(const char* from, const char* to) {
  static const auto real_link = reinterpret_cast<LinkFunction>(dlsym(RTLD_NEXT, "link"));
  const char* refused = std::getenv("DAVEROVA_NO_LINK_FROM");
  if (refused != nullptr && *refused != '\0' &&
      std::strncmp(from, refused, std::strlen(refused)) == 0) {
    errno = EPERM;
    return -1;
  }
  return real_link(from, to);
}
