#pragma once

#include <cstdint>
#include <string>

namespace daverova_test {

/// One bookmark record as the burst tool writes it: BookmarkBegin on its own line, then the
/// title, the level and the page number, each on a line of its own.
inline std::string BookmarkRecord(const std::string& title, const std::string& level,
                                  const std::string& page) {
  return "BookmarkBegin\nBookmarkTitle: " + title + "\nBookmarkLevel: " + level +
         "\nBookmarkPageNumber: " + page + "\n";
}
inline std::string BookmarkRecord(const std::string& title, int64_t level, int64_t page) {
  return BookmarkRecord(title, std::to_string(level), std::to_string(page));
}

/// One link of a table of contents: a bookmark of `level` (class li-(level - 1)) to the page
/// named `page_name` (pg_0007) in the link style of `prefix` and `target`.
inline std::string TocLink(int64_t level, const std::string& page_name, const std::string& prefix,
                           const std::string& target, const std::string& title) {
  return "<div class=\"li-" + std::to_string(level - 1) + "\"><a href=\"" + page_name + "." +
         prefix + "html\" target=\"" + target + "\">" + title + "</a></div>";
}

/// The start of a burst data file as the burst tool writes it: a line holding InfoBegin
/// before every information pair and BookmarkBegin before every bookmark, the identifiers,
/// the page count, page-media groups, and character references in values and titles.
inline constexpr char kRealBurstExcerpt[] =
    "InfoBegin\nInfoKey: Creator\nInfoValue: TeX\n"
    "InfoBegin\nInfoKey: Title\n"
    "InfoValue: Rock Pools &amp; Shores &#8212; a caf&#233; guide &lt;2nd ed.&gt;\n"
    "InfoBegin\nInfoKey: Producer\nInfoValue: pdfTeX-1.40.24\n"
    "PdfID0: 2b8f4b5de2ed099c6586cd7ab8f84c87\nPdfID1: 2b8f4b5de2ed099c6586cd7ab8f84c87\n"
    "NumberOfPages: 113\n"
    "BookmarkBegin\nBookmarkTitle: Preface\nBookmarkLevel: 1\nBookmarkPageNumber: 7\n"
    "BookmarkBegin\nBookmarkTitle: 1 Tides and zones\nBookmarkLevel: 1\nBookmarkPageNumber: 8\n"
    "BookmarkBegin\nBookmarkTitle: 1.1 Caf&#233;s &amp; piers\nBookmarkLevel: 2\n"
    "BookmarkPageNumber: 9\n"
    "PageMediaBegin\nPageMediaNumber: 1\nPageMediaRotation: 0\n"
    "PageMediaRect: 0 0 612 792\nPageMediaDimensions: 612 792\n"
    "PageMediaBegin\nPageMediaNumber: 2\nPageMediaRotation: 0\n"
    "PageMediaRect: 0 0 612 792\nPageMediaDimensions: 612 792\n";

}  // namespace daverova_test
