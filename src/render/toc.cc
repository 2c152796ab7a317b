#include "render/toc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "render/format.h"
#include "settings/burst_reader.h"
#include "settings/console.h"

namespace daverova {
namespace {

struct Bookmark {
  int32_t level;
  int32_t page;
  std::string_view title;  ///< Points into the bytes the outline was read from.
};

// The bookmark list of one data file: the records written, in order, and the message of the
// defect that ended the list, if any (a defect always ends it, so there is at most one).
struct Outline {
  std::vector<Bookmark> bookmarks;
  const char* message = nullptr;
};

void read_outline(std::string_view bytes, Outline& outline) {
  outline.bookmarks.clear();
  outline.message = nullptr;
  BurstReader reader(bytes);
  while (!reader.failed()) {
    std::string_view tag;
    std::string_view title;
    int32_t level = 1;
    int32_t page = 1;
    if (!reader.skip_to_word("BookmarkTitle:")) break;
    reader.read_text(title);
    if (reader.failed()) break;

    reader.read_word(tag);
    const bool level_read = reader.read_int(level);
    if (tag != "BookmarkLevel:") {
      outline.message = "Error: Unexpected matter in burst data file; expected bookmark level.";
      break;
    }
    if (!level_read) {
      outline.message = "Error: Unexpected end of burst data file.";
      break;
    }
    if (level < kMinBookmarkLevel || level > kMaxBookmarkLevel) {
      outline.message = "Error: Bookmark level out of range in burst data file.";
      break;
    }

    reader.read_word(tag);
    // A page number that cannot be read keeps its 1; the failed read ends the list after
    // this bookmark.
    reader.read_int(page);
    if (tag != "BookmarkPageNumber:") {
      outline.message =
          "Error: Unexpected matter in burst data file; expected bookmark page number.";
      break;
    }
    outline.bookmarks.push_back({level, page, title});
  }
}

void append_outline(std::string& result, const Outline& outline, std::string_view prefix,
                    std::string_view target) {
  int32_t depth = 1;
  for (const Bookmark& bookmark : outline.bookmarks) {
    const int32_t level = bookmark.level;
    if (level > depth) {
      for (; depth < level; ++depth) result.append("\n<ul><li>");
    } else {
      for (; depth > level; --depth) result.append("</li></ul>\n");
      result.append(level == 1 ? "\n" : "</li>\n<li>");
    }
    result.append("<div class=\"li-");
    append_decimal(result, int64_t{level} - 1);
    result.append("\"><a href=\"");
    append_page_name(result, bookmark.page);
    result.push_back('.');
    result.append(prefix);
    result.append("html\" target=\"");
    result.append(target);
    result.append("\">");
    result.append(bookmark.title);
    result.append("</a></div>");
  }
  for (; depth > 1; --depth) result.append("</li></ul>");
}

// What the previous call was built from, kept so that a call that reads the same bytes
// again can hand out the same text without building it anew. Every call still opens and
// reads the file; only the build is skipped, and only when the bytes are equal.
struct TocCache {
  static constexpr size_t kSlice = 128 * 1024;
  static constexpr size_t kLargestKeptText = 4 * 1024 * 1024;

  AlignedBuffer slice;   ///< Where each slice of the file is read while it matches.
  AlignedBuffer bytes;   ///< The bytes, as read, that `outline` was built from.
  AlignedBuffer folded;  ///< `bytes` with its line ends folded, when they held a CR LF.
  bool valid = false;    ///< Whether `bytes` and `outline` belong together.
  Outline outline;       ///< Titles point into `bytes` or `folded`.

  struct Text {
    std::string prefix;
    std::string target;
    std::string text;
  };
  std::vector<Text> texts;  ///< Texts built from `outline`, one per link style asked for.

  // Reads the whole file. Each slice is read into one small buffer that stays in the
  // processor's cache and compared there with the bytes of the previous build; from the
  // first difference on, the file is read into `bytes` itself and the outline is built
  // anew from it. False when the file cannot be opened or read.
  bool read(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // Unbuffered, so that each request is read straight into the buffer given.
    std::setvbuf(file, nullptr, _IONBF, 0);
    slice.reserve(kSlice);
    bool same = valid;
    size_t used = 0;
    for (;;) {
      size_t want = kSlice;
      size_t got = 0;
      if (same) {
        got = std::fread(slice.data(), 1, want, file);
        if (used + got <= bytes.size() &&
            std::memcmp(slice.data(), bytes.data() + used, got) == 0) {
          used += got;
          if (got < want) break;
          continue;
        }
        // The bytes differ from here on: the build made from them is given up.
        same = false;
        valid = false;
        bytes.reserve(used + got + kSlice);
        std::memcpy(bytes.data() + used, slice.data(), got);
      } else {
        if (bytes.capacity() - used < kSlice) {
          bytes.set_size(used);
          bytes.reserve(std::max(used + kSlice, bytes.capacity() * 2));
        }
        want = bytes.capacity() - used;
        got = std::fread(bytes.data() + used, 1, want, file);
      }
      used += got;
      if (got < want) break;
    }
    // Reading a directory fails with an error here, so a directory counts as unreadable.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) {
      valid = false;
      return false;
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
    if (std::memchr(raw.data(), '\r', raw.size()) == nullptr) {
      read_outline(raw, outline);
    } else {
      folded.reserve(raw.size());
      if (!raw.empty()) std::memcpy(folded.data(), raw.data(), raw.size());
      folded.set_size(raw.size());
      folded.fold_crlf();
      read_outline(folded.view(), outline);
    }
    valid = true;
  }

  // Appends the text of the outline in the given link style to `result`. Texts up to
  // kLargestKeptText are kept for the next call with the same bytes; a larger one is built
  // anew each time, since keeping it would double the memory that such a table needs and
  // building it costs no more than writing it.
  void append_text(std::string& result, std::string_view prefix, std::string_view target) {
    for (const Text& entry : texts) {
      if (entry.prefix == prefix && entry.target == target) {
        result.append(entry.text);
        return;
      }
    }
    const size_t start = result.size();
    append_outline(result, outline, prefix, target);
    if (result.size() - start > kLargestKeptText) return;
    // The expander asks for three styles; other callers must not make the list grow.
    if (texts.size() >= 8) texts.clear();
    texts.push_back(Text{std::string(prefix), std::string(target), result.substr(start)});
  }
};

}  // namespace

void build_toc_from_bytes(std::string& result, std::string_view bytes, std::string_view prefix,
                          std::string_view target, std::ostream& err) {
  Outline outline;
  read_outline(bytes, outline);
  if (outline.message != nullptr) write_line(err, outline.message);
  append_outline(result, outline, prefix, target);
}

void build_toc_html(std::string& result, const std::string& data_file, std::string_view prefix,
                    std::string_view target, std::ostream& err) {
  static TocCache cache;
  if (!cache.read(data_file)) {
    write_line(err, "Error: unable to open burst data file: ", data_file);
    return;
  }
  // The message of a defect is given again at every call, as a fresh build would give it.
  if (cache.outline.message != nullptr) write_line(err, cache.outline.message);
  cache.append_text(result, prefix, target);
}

}  // namespace daverova
