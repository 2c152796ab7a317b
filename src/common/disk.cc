#include "common/disk.h"

#include <algorithm>

namespace daverova {

ReadStatus read_all(InputFile& file, std::string& bytes) {
  // Room for the whole file and one byte more, so that one request reads it and sees its
  // end; growing by doubling from a small start would touch about twice the memory. The
  // room is cleared before it is read into, so it is no larger than the file needs.
  constexpr size_t kSmallest = 4096;
  bytes.clear();
  size_t want = std::max(file.size_hint() + 1, kSmallest);
  size_t used = 0;
  for (;;) {
    // Only the part past the previous size is cleared, so a string reused for a file of the
    // same size costs nothing here.
    bytes.resize(used + want);
    const long got = file.read(&bytes[used], want);
    if (got < 0) {
      bytes.clear();
      return ReadStatus::kReadError;
    }
    used += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < want) break;
    want = bytes.size();
  }
  bytes.resize(used);
  return ReadStatus::kRead;
}

ReadStatus read_whole_file(Disk& disk, const std::string& name, std::string& bytes) {
  const std::unique_ptr<InputFile> file = disk.open_input(name);
  if (file == nullptr) {
    bytes.clear();
    return ReadStatus::kCannotOpen;
  }
  return read_all(*file, bytes);
}

}  // namespace daverova
