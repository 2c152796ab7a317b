#include "render/toc.h"

#include <cstdint>

#include "render/format.h"
#include "settings/burst_reader.h"
#include "settings/console.h"

namespace daverova {

void build_toc_from_bytes(std::string& result, std::string_view bytes, std::string_view prefix,
                          std::string_view target, std::ostream& err) {
  BurstReader reader(bytes);
  int32_t depth = 1;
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
      write_line(err, "Error: Unexpected matter in burst data file; expected bookmark level.");
      break;
    }
    if (!level_read) {
      write_line(err, "Error: Unexpected end of burst data file.");
      break;
    }
    if (level < kMinBookmarkLevel || level > kMaxBookmarkLevel) {
      write_line(err, "Error: Bookmark level out of range in burst data file.");
      break;
    }

    reader.read_word(tag);
    // A page number that cannot be read keeps its 1; the failed read ends the list after
    // this bookmark.
    reader.read_int(page);
    if (tag != "BookmarkPageNumber:") {
      write_line(err,
                 "Error: Unexpected matter in burst data file; expected bookmark page number.");
      break;
    }

    if (level > depth) {
      for (; depth < level; ++depth) result.append("\n<ul><li>");
    } else {
      for (; depth > level; --depth) result.append("</li></ul>\n");
      result.append(level == 1 ? "\n" : "</li>\n<li>");
    }
    result.append("<div class=\"li-");
    append_decimal(result, int64_t{level} - 1);
    result.append("\"><a href=\"");
    append_page_name(result, page);
    result.push_back('.');
    result.append(prefix);
    result.append("html\" target=\"");
    result.append(target);
    result.append("\">");
    result.append(title);
    result.append("</a></div>");
  }
  for (; depth > 1; --depth) result.append("</li></ul>");
}

void build_toc_html(std::string& result, const std::string& data_file, std::string_view prefix,
                    std::string_view target, std::ostream& err) {
  // One buffer serves every call, so a run that builds thousands of tables of contents
  // allocates it once.
  static std::string bytes;
  if (!read_whole_file(data_file, bytes)) {
    write_line(err, "Error: unable to open burst data file: ", data_file);
    return;
  }
  fold_crlf(bytes);
  build_toc_from_bytes(result, bytes, prefix, target, err);
}

}  // namespace daverova
