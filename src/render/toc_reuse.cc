#include "render/toc_reuse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/console.h"
#include "render/bookmarks.h"
#include "render/toc_html.h"
#include "common/burst_reader.h"

namespace daverova {
namespace {

// The data file is read and compared in slices of this size: small enough that a slice is
// still in the processor's cache when it is compared with the bytes of the last build, large
// enough that the reads cost few system calls. Measured against 64 KiB and 1 MiB slices.
constexpr size_t kSlice = 128 * 1024;

// A text larger than this is built anew at every call rather than kept: keeping it would
// double the memory such a table needs, and building it costs no more than writing it.
constexpr size_t kLargestKeptText = 4 * 1024 * 1024;

// The expander asks for three link styles; other callers must not make the list of kept
// texts grow without bound.
constexpr size_t kKeptStyles = 8;

constexpr size_t kPageSize = 4096;

// A byte buffer whose data starts on a page boundary, kept and reused from one read to the
// next: a read into a buffer that starts a few bytes past a page boundary was measured
// several times slower. Grows, never shrinks.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer() { std::free(data_); }

  char* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

  // Makes room for at least `capacity` bytes, keeping the first size() bytes.
  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    const size_t rounded = (capacity + kPageSize - 1) / kPageSize * kPageSize;
    char* grown = static_cast<char*>(std::aligned_alloc(kPageSize, rounded));
    if (grown == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
    data_ = grown;
    capacity_ = rounded;
  }
  // `size` must not exceed capacity().
  void set_size(size_t size) { size_ = size; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct Text {
  std::string prefix;
  std::string target;
  std::string text;
};

}  // namespace

struct TocReuse::State {
  std::unique_ptr<FileWatch> watch;  // set before `bytes` were read; null: read every time
  std::string watched;               // the name `watch` was set on
  AlignedBuffer slice;               // where each slice of the file is read while it matches
  AlignedBuffer bytes;               // the bytes, as read, that `outline` was built from
  AlignedBuffer folded;              // `bytes` with its line ends folded, when they held a CR LF
  bool valid = false;                // whether `bytes` and `outline` belong together
  Outline outline;                   // titles point into `bytes` or `folded`
  std::vector<Text> texts;           // built from `outline`, one per link style asked for

  // Reads the whole file; false when reading fails. Each slice is read into one small buffer and
  // compared there with the bytes of the last build; from the first difference on, the file is read
  // into `bytes` itself and the outline is built anew from it.
  bool read(InputFile& file) {
    slice.reserve(kSlice);
    bool same = valid;
    size_t used = 0;
    for (;;) {
      size_t want = kSlice;
      long got = 0;
      if (same) {
        got = file.read(slice.data(), want);
        if (got < 0) return false;
        const auto count = static_cast<size_t>(got);
        if (used + count <= bytes.size() &&
            std::memcmp(slice.data(), bytes.data() + used, count) == 0) {
          used += count;
          if (count < want) break;
          continue;
        }
        // The bytes differ from here on: the build made from them is given up.
        same = false;
        valid = false;
        bytes.reserve(used + count + kSlice);
        std::memcpy(bytes.data() + used, slice.data(), count);
      } else {
        if (bytes.capacity() - used < kSlice) {
          bytes.set_size(used);
          bytes.reserve(std::max(used + kSlice, bytes.capacity() * 2));
        }
        want = bytes.capacity() - used;
        got = file.read(bytes.data() + used, want);
        if (got < 0) return false;
      }
      used += static_cast<size_t>(got);
      if (static_cast<size_t>(got) < want) break;
    }
    if (same && used == bytes.size()) return true;
    valid = false;
    bytes.set_size(used);
    rebuild();
    return true;
  }

  // Builds the outline from `bytes`, which have just been read.
  void rebuild() {
    texts.clear();
    const std::string_view raw = bytes.view();
    if (raw.empty() || std::memchr(raw.data(), '\r', raw.size()) == nullptr) {
      parse_bookmarks(raw, outline);
    } else {
      folded.reserve(raw.size());
      std::memcpy(folded.data(), raw.data(), raw.size());
      folded.set_size(fold_crlf(folded.data(), raw.size()));
      parse_bookmarks(folded.view(), outline);
    }
    valid = true;
  }

  void append_text(std::string& result, std::string_view prefix, std::string_view target) {
    for (const Text& entry : texts) {
      if (entry.prefix == prefix && entry.target == target) {
        result.append(entry.text);
        return;
      }
    }
    const size_t start = result.size();
    append_toc_html(result, outline, prefix, target);
    if (result.size() - start > kLargestKeptText) return;
    if (texts.size() >= kKeptStyles) texts.clear();
    texts.push_back(Text{std::string(prefix), std::string(target), result.substr(start)});
  }
};

TocReuse::TocReuse() : state_(std::make_unique<State>()) {}
TocReuse::~TocReuse() = default;

bool TocReuse::read(Disk& disk, const std::string& data_file) {
  State& state = *state_;
  // Unchanged since the bytes of the current outline were read: nothing needs reading.
  if (state.valid && state.watch != nullptr && state.watched == data_file &&
      state.watch->unchanged()) {
    return true;
  }
  // The watch is set before the file is read, so that a change made during or after the
  // read shows at the next call. The old one goes first: a disk may give one file's watches
  // one identity.
  state.watch.reset();
  state.watch = disk.watch(data_file);
  state.watched = data_file;
  const std::unique_ptr<InputFile> file = disk.open_input(data_file);
  if (file == nullptr || !state.read(*file)) {
    state.valid = false;
    return false;
  }
  return true;
}

const char* TocReuse::message() const { return state_->outline.message; }

size_t TocReuse::kept_text_bytes() const {
  size_t bytes = 0;
  for (const Text& entry : state_->texts) bytes += entry.text.size();
  return bytes;
}

void TocReuse::append_text(std::string& result, std::string_view prefix, std::string_view target) {
  state_->append_text(result, prefix, target);
}

void build_toc_html(std::string& result, const std::string& data_file, std::string_view prefix,
                    std::string_view target, Disk& disk, TocReuse& reuse, std::ostream& err) {
  if (!reuse.read(disk, data_file)) {
    write_line(err, "Error: unable to open burst data file: ", data_file);
    return;
  }
  // The message of a defect is given again at every call, as a fresh build would give it.
  if (reuse.message() != nullptr) write_line(err, reuse.message());
  reuse.append_text(result, prefix, target);
}

}  // namespace daverova
