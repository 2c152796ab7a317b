// Preloaded into the program (LD_PRELOAD) to stand for a damaged disk: read() on the file
// whose path ends in "/" plus DAVEROVA_READ_ERROR_FILE fails with EIO once the file's
// position has reached DAVEROVA_READ_ERROR_AFTER bytes; a read that would cross that point
// returns the bytes before it. Every other read is left alone.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

bool is_damaged(int fd) {
  const char* target = std::getenv("DAVEROVA_READ_ERROR_FILE");
  if (target == nullptr || *target == '\0') return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const size_t target_length = std::strlen(target);
  const auto size = static_cast<size_t>(length);
  return size > target_length && path[size - target_length - 1] == '/' &&
         std::strcmp(path + size - target_length, target) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real_read = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  if (is_damaged(fd)) {
    const char* after_text = std::getenv("DAVEROVA_READ_ERROR_AFTER");
    const off_t after = after_text == nullptr ? 0 : std::atol(after_text);
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position >= after) {
      errno = EIO;
      return -1;
    }
    if (position + static_cast<off_t>(count) > after) count = static_cast<size_t>(after - position);
  }
  return real_read(fd, buffer, count);
}
