/*
 * Turns the flat list of bookmark levels into nested HTML lists in one pass, with the current
 * depth as the only state carried between records; a defect is reported before the text is built
 * from the records that precede it.
 */
#include "render/toc_html.h"

#include <cstdint>

#include "common/console.h"
#include "common/names.h"

namespace daverova {

void append_toc_html(std::string& result, const Outline& outline, std::string_view prefix,
                     std::string_view target) {
  int32_t depth = 1;
  for (const Bookmark& bookmark : outline.bookmarks) {
    const int32_t level = bookmark.level;
    // Levels 1, 3, 2 open two lists at the 3, close one at the 2 and start a new item there; the
    // loop at the end closes the last.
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

void build_toc_from_bytes(std::string& result, std::string_view bytes, std::string_view prefix,
                          std::string_view target, std::ostream& err) {
  Outline outline;
  parse_bookmarks(bytes, outline);
  if (outline.message != nullptr) write_line(err, outline.message);
  append_toc_html(result, outline, prefix, target);
}

}  // namespace daverova
