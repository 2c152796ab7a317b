#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace daverova {

/// How the search folds one code point, from the rules of fold.txt.
class FoldTable {
 public:
  /// Reads the rules of `text` (the format of fold.txt); false with a reason in `err` at the
  /// first line that is not a rule.
  bool parse(std::string_view text, std::string* err);

  /// The table built into the program, parsed once.
  static const FoldTable& builtin();

  /// The text of the built-in rules, as shipped with each index for the skins' search.
  static std::string_view builtin_text();

  /// What a code point becomes.
  enum class Kind : uint8_t { kKeep, kSplit, kDrop, kMap };

  /// The kind of `cp`; for kMap, `mapped` receives the text (UTF-8).
  Kind classify(uint32_t cp, std::string_view* mapped) const;

 private:
  struct Range {
    uint32_t first;
    uint32_t last;
    Kind kind;
    std::string text;
  };
  std::vector<Range> ranges_;  ///< Sorted by first code point, without overlaps.
};

/// One word of a text: folded, and where it stands in the text.
struct Token {
  std::string word;  ///< Folded: lowered, accents and marks dropped, letters spelt out.
  size_t begin;      ///< Byte offset in the text of its first byte.
  size_t end;        ///< Byte offset just past its last byte.
};

/// Splits UTF-8 `text` into folded words; a byte that is not part of valid UTF-8 separates
/// words, as does every ASCII byte other than a letter or digit.
std::vector<Token> tokenize(std::string_view text, const FoldTable& table);

/// The folded words of `text` alone.
std::vector<std::string> words_of(std::string_view text, const FoldTable& table);

}  // namespace daverova
