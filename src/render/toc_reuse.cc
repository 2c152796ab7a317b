#include "render/toc_reuse.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "common/data_file.h"
#include "render/bookmarks.h"
#include "render/toc_html.h"

namespace daverova {
namespace {

// A text larger than this is built anew at every call rather than kept: keeping it would
// double the memory such a table needs, and building it costs no more than writing it.
constexpr size_t kLargestKeptText = 4 * 1024 * 1024;

// The expander asks for three link styles; other callers must not make the list of kept
// texts grow without bound.
constexpr size_t kKeptStyles = 8;

struct Text {
  std::string prefix;
  std::string target;
  std::string text;
};

}  // namespace

struct TocReuse::State {
  std::unique_ptr<FileWatch> watch;  // set before `bytes` were read; null: read every time
  std::string watched;               // the name `watch` was set on
  std::string bytes;                 // the bytes, as read, that `outline` was built from
  std::string read;                  // the bytes of the latest read, until compared
  std::string folded;                // `bytes` with its line ends folded, when they held a CR LF
  bool valid = false;                // whether `bytes` and `outline` belong together
  Outline outline;                   // titles point into `bytes` or `folded`
  std::vector<Text> texts;           // built from `outline`, one per link style asked for

  // Builds the outline from `bytes`, which have just been read.
  void rebuild() {
    texts.clear();
    if (bytes.find('\r') == std::string::npos) {
      parse_bookmarks(bytes, outline);
    } else {
      folded = bytes;
      fold_crlf(folded);
      parse_bookmarks(folded, outline);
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
  // Set before the read, the watch shows a change made during or after it at the next call.
  state.watch = disk.watch(data_file);
  state.watched = data_file;
  if (disk.read_whole_file(data_file, state.read, nullptr) != ReadStatus::kRead) {
    state.valid = false;
    return false;
  }
  if (state.valid && state.read == state.bytes) return true;
  state.valid = false;
  state.bytes.swap(state.read);
  state.rebuild();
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
