// Feeds arbitrary bytes to the index's text handling: the tokenizer and its folding, the
// white space folding of page texts, and the decoding of character references in titles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_file.h"
#include "fuzz_check.h"
#include "index/index_writer.h"
#include "index/words.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const daverova::FoldTable& table = daverova::FoldTable::builtin();

  // Tokens stand in order, apart, inside the text; words are folded and never empty.
  const std::vector<daverova::Token> tokens = daverova::tokenize(text, table);
  const std::vector<std::string> words = daverova::words_of(text, table);
  FUZZ_CHECK(words.size() == tokens.size());
  size_t end = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const daverova::Token& t = tokens[i];
    FUZZ_CHECK(t.begin >= end && t.begin < t.end && t.end <= text.size());
    FUZZ_CHECK(!t.word.empty() && t.word == words[i]);
    FUZZ_CHECK(!daverova::fuzz::holds_upper_case(t.word));
    FUZZ_CHECK(t.word.find(' ') == std::string::npos);
    end = t.end;
  }

  // White space folded: no blank at either end, none doubled, nothing else changed, and
  // folding again changes nothing.
  const std::string folded = daverova::fold_white_space(text);
  FUZZ_CHECK(folded.empty() || (!is_blank(folded.front()) && !is_blank(folded.back())));
  FUZZ_CHECK(folded.find("  ") == std::string::npos);
  for (const char c : folded) FUZZ_CHECK(c == ' ' || !is_blank(c));
  FUZZ_CHECK(daverova::fold_white_space(folded) == folded);
  // The words of a page are those of its folded text.
  FUZZ_CHECK(daverova::words_of(folded, table) == words);

  // References decoded: never longer, and text without '&' unchanged.
  const std::string decoded = daverova::decode_references(text);
  FUZZ_CHECK(decoded.size() <= text.size());
  if (text.find('&') == std::string_view::npos) FUZZ_CHECK(decoded == text);
  return 0;
}
