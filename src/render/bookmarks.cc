/*
 * Walks the burst data once, from title to title, and makes a record of each title with the level
 * and page number after it; the first defect ends the walk but keeps the records before it.
 */
#include "render/bookmarks.h"

namespace daverova {

void parse_bookmarks(std::string_view bytes, Outline& outline) {
  outline.bookmarks.clear();
  outline.message = nullptr;
  DataFileReader reader(bytes);
  while (!reader.failed()) {
    std::string_view tag;
    std::string_view title;
    int32_t level = 1;
    int32_t page = 1;
    // Running out of titles is the normal end of the list, so no message is set.
    if (!reader.skip_to_word(kBookmarkTitle)) break;
    reader.read_text(title);
    if (reader.failed()) break;

    reader.read_word(tag);
    // Read before the tag is judged, yet a wrong tag is reported first, whether or not the number
    // could be read.
    const bool level_read = reader.read_int(level);
    if (tag != kBookmarkLevel) {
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
    if (tag != kBookmarkPageNumber) {
      outline.message =
          "Error: Unexpected matter in burst data file; expected bookmark page number.";
      break;
    }
    outline.bookmarks.push_back({level, page, title});
  }
}

}  // namespace daverova
