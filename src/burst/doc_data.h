#pragma once

#include <string>
#include <vector>

namespace daverova {

/// One entry of the document information dictionary, already escaped.
struct InfoEntry {
  std::string key;
  std::string value;
};

/// One bookmark of the outline, in depth-first order; the title is already escaped.
struct BookmarkEntry {
  std::string title;
  int level = 1;
  int page = 1;  ///< 1-based.
};

/// The media of one page: its media box as written and its rotation, normalised to 0, 90,
/// 180 or 270.
struct PageMedia {
  double rect[4] = {0, 0, 612, 792};
  int rotation = 0;
};

/// One range of the page-label tree.
struct PageLabelRange {
  int new_index = 1;    ///< 1-based number of the first page of the range.
  long long start = 1;  ///< Number of that page in its style.
  std::string prefix;   ///< Already escaped; not written when empty.
  std::string style;    ///< DecimalArabicNumerals, ..., NoNumber.
};

/// What the burst data file says about a document.
struct DocumentData {
  std::vector<InfoEntry> info;
  bool has_id = false;
  std::string id0, id1;  ///< Raw bytes of the trailer's /ID.
  std::vector<PageMedia> pages;
  std::vector<BookmarkEntry> bookmarks;
  std::vector<PageLabelRange> labels;
};

/// The burst data file of `data`: information pairs, identifiers, page count, bookmarks,
/// page media and page labels, each record introduced by its Begin line.
std::string format_doc_data(const DocumentData& data);

}  // namespace daverova
