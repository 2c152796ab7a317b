/*
 * Splits text into words in a folded form, so that different spellings can give the same word. A
 * table of rules, parsed from text, says for ranges of characters beyond ASCII whether they
 * separate words, vanish or are replaced; ASCII is handled in code. Parsing leaves the ranges
 * sorted and disjoint, which the binary search in the lookup relies on. The tokenizer asks for the
 * kind of each decoded character and builds words from the answers, noting where each stood in the
 * original bytes.
 */
#include "index/words.h"

#include <algorithm>
#include <cstdlib>

#include "common/utf8.h"
#include "fold_data.h"

namespace daverova {
// Replaces the rules held before. A rule is a code point or `first..last`, a blank and a kind;
// after any failure the table is empty and `err`, which must not be null then, says why.
bool FoldTable::parse(std::string_view text, std::string* err) {
  ranges_.clear();
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline: `end` is then the whole size, and one more would go past
    // the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#') continue;
    const auto fail = [&](const char* why) {
      *err = "line " + std::to_string(line_number) + ": " + why;
      ranges_.clear();
      return false;
    };
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return fail("no kind");
    const std::string_view points = line.substr(0, space);
    std::string_view rest = line.substr(space + 1);
    Range range{0, 0, Kind::kKeep, {}};
    const size_t dots = points.find("..");
    if (dots == std::string_view::npos) {
      if (!parse_code_point_hex(points, range.first)) return fail("bad code point");
      range.last = range.first;
    } else if (!parse_code_point_hex(points.substr(0, dots), range.first) ||
               !parse_code_point_hex(points.substr(dots + 2), range.last) ||
               range.last < range.first) {
      return fail("bad range");
    }
    const size_t space2 = rest.find(' ');
    const std::string_view kind = rest.substr(0, space2);
    if (kind == "split") {
      range.kind = Kind::kSplit;
    } else if (kind == "drop") {
      // A map rule must have a text, which is all that follows the second blank and may hold
      // blanks itself.
      range.kind = Kind::kDrop;
    } else if (kind == "map" && space2 != std::string_view::npos && space2 + 1 < rest.size()) {
      range.kind = Kind::kMap;
      range.text = std::string(rest.substr(space2 + 1));
    } else {
      return fail("unknown kind");
    }
    // The lookup answers for ASCII before it searches the ranges, so such a rule would have no
    // effect.
    if (range.first < 0x80) return fail("ASCII has fixed rules");
    ranges_.push_back(std::move(range));
  }
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.first < b.first; });
  // Once sorted by start, comparing neighbours is enough: 0x100..0x1FF followed by 0x180 fails, as
  // 0x180 is not above 0x1FF.
  for (size_t i = 1; i < ranges_.size(); ++i) {
    if (ranges_[i].first <= ranges_[i - 1].last) {
      *err = "overlapping rules";
      ranges_.clear();
      return false;
    }
  }
  return true;
}

std::string_view FoldTable::builtin_text() { return kFoldData; }

const FoldTable& FoldTable::builtin() {
  // Parsed on the first call only; the language makes this initialization safe when several
  // threads arrive at once.
  static const FoldTable table = [] {
    FoldTable t;
    std::string err;
    // The table is part of the program and checked by its tests; a fault here is a fault of
    // the build, not of the input.
    if (!t.parse(builtin_text(), &err)) std::abort();
    return t;
  }();
  return table;
}

FoldTable::Kind FoldTable::classify(uint32_t cp, std::string_view* mapped) const {
  if (cp < 0x80) {
    const bool alnum =
        (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return alnum ? Kind::kKeep : Kind::kSplit;
  }
  // Finds the first range that starts after `cp`, so only the one before it can hold `cp`. With
  // 0x100..0x10F and 0x200..0x20F, both 0x105 and 0x110 step back to the first, but 0x110 lies
  // past its end and is kept.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cp,
                             [](uint32_t value, const Range& r) { return value < r.first; });
  if (it == ranges_.begin()) return Kind::kKeep;
  --it;
  if (cp > it->last) return Kind::kKeep;
  // A view into the table, valid while its rules stay unchanged; for other kinds `mapped` is left
  // untouched.
  if (it->kind == Kind::kMap) *mapped = it->text;
  return it->kind;
}

std::vector<Token> tokenize(std::string_view text, const FoldTable& table) {
  std::vector<Token> tokens;
  std::string word;
  size_t begin = 0;
  size_t last_end = 0;
  // Separators in a row find `word` empty and add no token.
  const auto finish = [&]() {
    if (!word.empty()) tokens.push_back(Token{word, begin, last_end});
    word.clear();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    size_t length = decode_utf8(text, pos, cp);
    FoldTable::Kind kind = FoldTable::Kind::kSplit;
    std::string_view mapped;
    if (length == 0) {
      length = 1;  // a stray byte separates words
    } else {
      kind = table.classify(cp, &mapped);
    }
    if (kind == FoldTable::Kind::kSplit) {
      finish();
    } else if (kind != FoldTable::Kind::kDrop || !word.empty()) {
      // A mark before any letter starts no word; within one it vanishes.
      if (word.empty()) begin = pos;
      if (kind == FoldTable::Kind::kMap) {
        word.append(mapped);
      } else if (kind == FoldTable::Kind::kKeep) {
        // ASCII capitals are lowered here, since the table has no rules for them; a mapped text is
        // added as it stands.
        append_utf8(word, cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
      }
      // Moves past dropped marks too: if the table drops U+0301, an "e" followed by it gives the
      // word "e" with the span 0 to 3.
      last_end = pos + length;
    }
    pos += length;
  }
  // A word that reaches the end of the text has no separator to close it.
  finish();
  return tokens;
}

std::vector<std::string> words_of(std::string_view text, const FoldTable& table) {
  std::vector<std::string> words;
  for (Token& token : tokenize(text, table)) words.push_back(std::move(token.word));
  return words;
}

}  // namespace daverova
