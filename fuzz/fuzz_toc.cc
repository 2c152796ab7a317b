// Feeds arbitrary bytes as burst data to the table-of-contents builder, in every link style.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "common/data_file.h"
#include "fuzz_check.h"
#include "render/toc_html.h"

namespace {

struct LinkStyle {
  std::string_view prefix;
  std::string_view target;
};

constexpr LinkStyle kStyles[] = {{"toc.side.", "side"}, {"", "_top"}, {"toc.", "_top"}};

// Largest output per input byte: a bookmark record takes at least about fifty bytes and
// may move the list depth across the whole level range, about 2,000 nesting texts of at
// most eleven bytes each.
constexpr size_t kGrowthPerByte = 512;

bool take(std::string_view text, size_t& pos, std::string_view piece) {
  if (text.substr(pos, piece.size()) != piece) return false;
  pos += piece.size();
  return true;
}

// Walks a table of contents built from titles that hold no '<', so that every '<' is
// markup of the builder. Checks that it is made only of nesting texts and link elements,
// that each link's class names the list depth it stands at, and returns the number of
// links. `positive` says that every level was 1 or more: then no list is closed that was
// not opened, and every one opened is closed.
size_t check_structure(std::string_view text, const LinkStyle& style, bool& positive) {
  size_t pos = 0;
  long depth = 1;
  long lowest = 1;
  size_t links = 0;
  bool closing = false;  // Once the closing texts have begun, nothing else may follow.
  while (pos < text.size()) {
    if (take(text, pos, "</li></ul>\n")) {
      FUZZ_CHECK(!closing);
      --depth;
    } else if (take(text, pos, "</li>\n<li>")) {
      FUZZ_CHECK(!closing);
    } else if (take(text, pos, "</li></ul>")) {
      closing = true;
      --depth;
    } else if (take(text, pos, "\n<ul><li>")) {
      FUZZ_CHECK(!closing);
      ++depth;
    } else if (take(text, pos, "\n")) {
      FUZZ_CHECK(!closing);
    } else {
      FUZZ_CHECK(!closing);
      FUZZ_CHECK(take(text, pos, "<div class=\"li-"));
      const size_t quote = text.find('"', pos);
      FUZZ_CHECK(quote != std::string_view::npos);
      const std::string klass(text.substr(pos, quote - pos));
      FUZZ_CHECK(klass == std::to_string(depth - 1));
      pos = quote;
      FUZZ_CHECK(take(text, pos, "\"><a href=\"pg_"));
      const size_t dot = text.find('.', pos);
      FUZZ_CHECK(dot != std::string_view::npos);
      pos = dot + 1;
      FUZZ_CHECK(take(text, pos, style.prefix));
      FUZZ_CHECK(take(text, pos, "html\" target=\""));
      FUZZ_CHECK(take(text, pos, style.target));
      FUZZ_CHECK(take(text, pos, "\">"));
      pos = text.find('<', pos);
      FUZZ_CHECK(pos != std::string_view::npos);
      FUZZ_CHECK(take(text, pos, "</a></div>"));
      FUZZ_CHECK(depth >= daverova::kMinBookmarkLevel && depth <= daverova::kMaxBookmarkLevel);
      ++links;
    }
    if (depth < lowest) lowest = depth;
  }
  positive = lowest >= 1;
  if (positive) {
    FUZZ_CHECK(depth == 1);
  } else {
    FUZZ_CHECK(depth <= 1);
  }
  return links;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  daverova::fold_crlf(bytes);
  // The same data with every '<' changed to a byte that plays no part in the burst data
  // file: the records are read alike, and titles cannot imitate the builder's markup.
  std::string plain = bytes;
  for (char& c : plain) {
    if (c == '<') c = '{';
  }

  size_t links = 0;
  for (size_t s = 0; s < std::size(kStyles); ++s) {
    const LinkStyle& style = kStyles[s];
    std::ostringstream err;
    std::string result = "kept";
    daverova::build_toc_from_bytes(result, bytes, style.prefix, style.target, err);
    FUZZ_CHECK(result.compare(0, 4, "kept") == 0);
    FUZZ_CHECK(result.size() - 4 <= kGrowthPerByte * bytes.size());
    // At most one defect is reported: it ends the list.
    const std::string errors = err.str();
    FUZZ_CHECK(daverova::fuzz::count_of(errors, "\n") <= 1);

    std::ostringstream err_again;
    std::string again = "kept";
    daverova::build_toc_from_bytes(again, bytes, style.prefix, style.target, err_again);
    FUZZ_CHECK(again == result);
    FUZZ_CHECK(err_again.str() == errors);

    std::ostringstream plain_err;
    std::string plain_result;
    daverova::build_toc_from_bytes(plain_result, plain, style.prefix, style.target, plain_err);
    FUZZ_CHECK(plain_err.str() == errors);
    bool positive = false;
    const size_t plain_links = check_structure(plain_result, style, positive);
    if (positive) {
      FUZZ_CHECK(daverova::fuzz::count_of(plain_result, "<ul>") ==
                 daverova::fuzz::count_of(plain_result, "</ul>"));
    }
    // Every link style lists the same bookmarks.
    if (s == 0) links = plain_links;
    FUZZ_CHECK(plain_links == links);
  }
  return 0;
}
