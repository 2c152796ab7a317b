#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/text.h"

namespace daverova {

/// Name of the folder that holds the search index, beside the pages of the site.
inline constexpr char kIndexFolder[] = "search";

/// The text of one page, as extracted.
struct PageText {
  bool read = false;  ///< False when the page could not be read; it is then left out.
  std::string text;   ///< White space runs folded into single blanks; empty without text.
};

/// A bookmark of the burst data file, its title decoded to plain UTF-8.
struct IndexBookmark {
  int32_t page;
  int32_t level;
  std::string title;
};

/// One file of the index: its name below the site and its whole content.
struct IndexFile {
  std::string name;
  std::string bytes;
};

/// Folds every run of white space of `text` into one blank and trims both ends, so that the
/// index and the snippets hold the words and nothing of the page's layout.
std::string fold_white_space(std::string_view text);

/// The shard key of a folded word: the UTF-8 bytes of its first two code points, in
/// lowercase hexadecimal ("th" gives 7468). A query loads the shards of its words' keys only.
std::string shard_key(std::string_view word);

/// Builds the index of `pages` (page 1 first) with the bookmarks `marks`: the folders' files
/// in the order they must be written, the description (search/meta.js) last, so that a site
/// served during a run keeps its previous index until the new one is whole. The same input
/// gives the same bytes.
std::vector<IndexFile> build_index(const std::vector<PageText>& pages,
                                   const std::vector<IndexBookmark>& marks, const FoldTable& table);

/// The page whose bookmark covers each page: for page n (index n-1), the index in `marks`
/// of the last bookmark at the greatest page not after n, or -1 when none is.
std::vector<int32_t> covering_bookmarks(size_t page_count, const std::vector<IndexBookmark>& marks);

}  // namespace daverova
