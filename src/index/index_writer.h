#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/text_codes.h"
#include "index/words.h"

namespace daverova {

/// Name of the folder that holds the search index, beside the pages of the site.
inline constexpr char kIndexFolder[] = "search";

/// The text of one page, as extracted.
struct PageText {
  bool read = false;  ///< False when the page could not be read; it is then left out.
  std::string text;   ///< White space runs folded into single blanks; empty without text.
  std::vector<std::string> words;  ///< Its folded words, once prepare_page() has run.
  bool prepared = false;           ///< `words` holds the words of `text`.
  /// Words split by a hyphen at a line end ("partic-" "ularly"): the place of the first part
  /// and the two parts joined, folded ("particularly").
  std::vector<std::pair<uint32_t, std::string>> hyphenated;
};

/// Folds the white space of `raw` into `page.text` and splits it into `page.words`; the part
/// of the work that pages can do apart from each other, on threads of their own.
void prepare_page(PageText& page, std::string_view raw, const FoldTable& table);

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

/// Builds the index of `pages` (page 1 first; a page not yet prepared is split here) with the
/// bookmarks `marks`: the folders' files in the order they must be written, the description
/// (search/meta.js) last, so that a site served during a run keeps its previous index until the new
/// one is whole. The same input gives the same bytes.
std::vector<IndexFile> build_index(const std::vector<PageText>& pages,
                                   const std::vector<IndexBookmark>& marks, const FoldTable& table);

/// The digits of the numbers of the words' and places' lists: the first 32 end a number,
/// the other 32 go before its last digit.
inline constexpr char kNumberDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/// Pages whose texts share one file: a query loads the texts of the pages it shows, and each
/// file costs a write.
inline constexpr uint32_t kTextChunk = 2;

/// The name of a data file of the index: search/GENERATION/FOLDER/STEM.js, or
/// search/FOLDER/STEM.js without a generation.
std::string data_file_name(std::string_view generation, char folder, std::string_view stem);

/// The text file (search/GENERATION/t/pg_NNNN.js, named after its first page) of `pages`, the
/// pages from page `first` on, for their snippets, written with `codes`; a file without a name
/// when none of them has text. Without a generation the file stands in search/t/.
IndexFile text_file(uint32_t first, const std::vector<const PageText*>& pages,
                    const TextCodes& codes, std::string_view generation = {});

/// The file of the codes the texts are written with (search/GENERATION/codes.js).
IndexFile codes_file(const TextCodes& codes, std::string_view generation = {});

/// The texts of the pages read, for choosing their codes; views of `pages`.
std::vector<std::string_view> texts_of(const std::vector<PageText>& pages);

/// Gathers the words of the pages, page by page in order, and then writes the shards and the
/// description. The words fall into `parts` parts (a function of each word); a part is
/// filled by one thread, page after page in increasing order, so several threads can gather
/// at once, each its own part.
class IndexBuilder {
 public:
  explicit IndexBuilder(unsigned parts = 1);
  ~IndexBuilder();
  IndexBuilder(const IndexBuilder&) = delete;
  IndexBuilder& operator=(const IndexBuilder&) = delete;

  /// Adds the folded words of page `number`, which comes after every page added before, and
  /// the words of the titles of the bookmarks that point at it: a section is found by its
  /// title on its first page even where the page does not print it. Each title stands one
  /// place apart from the text and from the title before, so no phrase runs across.
  void add_page(uint32_t number, const std::vector<std::string>& words,
                const std::vector<std::vector<std::string>>& titles = {});

  /// The same for the words of part `part` only.
  void add_page_part(unsigned part, uint32_t number, const std::vector<std::string>& words,
                     const std::vector<std::vector<std::string>>& titles);

  /// The number of parts.
  unsigned parts() const;

  /// The shard keys of part `part` that its words brought in since the last call: every
  /// key taken here has its two shards in finish(), so their files can be made early.
  std::vector<std::string> take_new_keys(unsigned part);

  /// The words split at a line end on page `number` (PageText::hyphenated), once every page
  /// was added: each joined word that occurs whole elsewhere in the document is added at the
  /// places of both its parts, so that it is found, alone and in phrases on either side.
  void add_hyphenated(uint32_t number,
                      const std::vector<std::pair<uint32_t, std::string>>& hyphenated);

  /// The same for the joined words of part `part` only.
  void add_hyphenated_part(unsigned part, uint32_t number,
                           const std::vector<std::pair<uint32_t, std::string>>& hyphenated);

  /// Puts the words of part `part` in order once every page (and every word split at a line
  /// end) was added to it, ahead of order_words(), which sorts the parts not sorted yet.
  void sort_part(unsigned part);

  /// Puts the words of every part in order, once all were added; the number of shard keys.
  size_t order_words();

  /// After order_words(): the words file of shard key `key` (from 0, in order), or its places
  /// file, in search/GENERATION/w or p (search/w or p without a generation). Safe on several
  /// threads at once.
  IndexFile shard(size_t key, bool places, std::string_view generation) const;

  /// After order_words(): the description, search/meta.js, which names the generation;
  /// `read` tells for each page (page 1 first) whether it was read.
  IndexFile description(const std::vector<bool>& read, const std::vector<IndexBookmark>& marks,
                        std::string_view generation) const;

  /// The shards of the words and places (in search/GENERATION/w and p, or search/w and p
  /// without a generation), and the description (search/meta.js, which names the generation)
  /// last; `read` tells for each page (page 1 first) whether it was read. The shards are
  /// built on `threads` threads; the files are the same whatever their number.
  std::vector<IndexFile> finish(const std::vector<bool>& read,
                                const std::vector<IndexBookmark>& marks, unsigned threads = 1,
                                std::string_view generation = {});

 private:
  struct Words;
  std::unique_ptr<Words> words_;
};

/// For each page (page 1 first) of `page_count`, the folded words of the titles of the
/// bookmarks that point at it, in the order of the bookmarks.
std::vector<std::vector<std::vector<std::string>>> titles_by_page(
    size_t page_count, const std::vector<IndexBookmark>& marks, const FoldTable& table);

/// The page whose bookmark covers each page: for page n (index n-1), the index in `marks`
/// of the last bookmark at the greatest page not after n, or -1 when none is.
std::vector<int32_t> covering_bookmarks(size_t page_count, const std::vector<IndexBookmark>& marks);

}  // namespace daverova
