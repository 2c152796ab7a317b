// Preloaded into the program (LD_PRELOAD) to stand for a memory shortage inside zlib, which
// qpdf and the font cutter call for every stream they compress or decompress: the starts of
// compression and decompression (deflateInit*, inflateInit*, and libdeflate's
// libdeflate_alloc_compressor) are counted over all threads,
// and from the DAVEROVA_ZLIB_FAIL_AT-th on (1 is the first) they fail with Z_MEM_ERROR, as
// zlib does when its allocation fails; DAVEROVA_ZLIB_FAIL_ONCE=1 fails that one start only.
// As zlib does, a failed start leaves a message or none: every other one says "insufficient
// memory". Without DAVEROVA_ZLIB_FAIL_AT every call is left alone. DAVEROVA_ZLIB_COUNT_FILE, when
// set, receives the number of starts seen so far after each one.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> starts{0};

// Whether this start of (de)compression of `stream` (null for libdeflate's) fails; if so, the
// stream is left as zlib leaves it then.
bool fails(z_streamp stream) {
  const long number = ++starts;
  if (const char* count_file = std::getenv("DAVEROVA_ZLIB_COUNT_FILE")) {
    const int fd = ::open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      char text[32];
      const int length = std::snprintf(text, sizeof text, "%ld\n", number);
      const ssize_t ignored = ::write(fd, text, static_cast<size_t>(length));
      (void)ignored;
      ::close(fd);
    }
  }
  const char* at_text = std::getenv("DAVEROVA_ZLIB_FAIL_AT");
  if (at_text == nullptr || *at_text == '\0') return false;
  const long at = std::atol(at_text);
  const char* once = std::getenv("DAVEROVA_ZLIB_FAIL_ONCE");
  if (once != nullptr && std::strcmp(once, "1") == 0 ? number != at : number < at) return false;
  if (stream == nullptr) return true;
  static char message[] = "insufficient memory";
  stream->msg = number % 2 == 0 ? message : nullptr;
  stream->state = nullptr;
  return true;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int size) {
  static const auto next = real<int (*)(z_streamp, int, const char*, int)>("deflateInit_");
  if (fails(stream)) return Z_MEM_ERROR;
  return next(stream, level, version, size);
}

extern "C" int deflateInit2_(z_streamp stream, int level, int method, int window_bits,
                             int memory_level, int strategy, const char* version, int size) {
  static const auto next =
      real<int (*)(z_streamp, int, int, int, int, int, const char*, int)>("deflateInit2_");
  if (fails(stream)) return Z_MEM_ERROR;
  return next(stream, level, method, window_bits, memory_level, strategy, version, size);
}

extern "C" int inflateInit_(z_streamp stream, const char* version, int size) {
  static const auto next = real<int (*)(z_streamp, const char*, int)>("inflateInit_");
  if (fails(stream)) return Z_MEM_ERROR;
  return next(stream, version, size);
}

extern "C" int inflateInit2_(z_streamp stream, int window_bits, const char* version, int size) {
  static const auto next = real<int (*)(z_streamp, int, const char*, int)>("inflateInit2_");
  if (fails(stream)) return Z_MEM_ERROR;
  return next(stream, window_bits, version, size);
}

// libdeflate, which compresses the font programs written whole, makes a compressor for each
// thread; without memory it makes none.
struct libdeflate_compressor;

extern "C" libdeflate_compressor* libdeflate_alloc_compressor(int level) {
  static const auto next = real<libdeflate_compressor* (*)(int)>("libdeflate_alloc_compressor");
  if (fails(nullptr)) return nullptr;
  return next(level);
}
