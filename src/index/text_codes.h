#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace daverova {

/// The first character that stands for a code (U+0081); U+0080 marks the character after it
/// as itself.
inline constexpr char32_t kFirstCode = 0x81;

/// The most codes one index holds: every character of two UTF-8 bytes after U+0080.
inline constexpr size_t kMaxCodes = 0x800 - kFirstCode;

/// A hash of the short runs of the texts, cheaper than the standard library's for them.
struct RunHash {
  /// FNV-1a of the bytes of `run`.
  size_t operator()(std::string_view run) const {
    uint64_t h = 14695981039346656037ull;
    for (const char c : run) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

/// The commonest words of the pages' texts, each with or without the blank after it, and the
/// texts written with one character of two bytes for each of them: the texts kept for the
/// snippets are most of an index, and their words mostly a few hundred.
class TextCodes {
 public:
  /// How often each run stands in the texts counted so far (views of those texts).
  using Counts = std::unordered_map<std::string_view, uint64_t, RunHash>;

  /// Adds the runs of `text`, which outlives `counts`, each with the blank after it or alone.
  static void count(std::string_view text, Counts& counts);

  /// Chooses the codes that save most in the texts counted; the same counts give the same
  /// codes, whatever the order the texts were counted in.
  explicit TextCodes(const Counts& counts);

  /// Chooses the codes that save most in `texts`.
  explicit TextCodes(const std::vector<std::string_view>& texts);
  TextCodes(const TextCodes&) = delete;
  TextCodes& operator=(const TextCodes&) = delete;

  /// The texts the codes stand for, the one of U+0081 first.
  const std::vector<std::string>& codes() const { return codes_; }

  /// `text` written with the codes: each run of ASCII letters and digits that is a code, with
  /// its blank or without, becomes its character, and each character of the codes' range
  /// (U+0080 to U+07FF) that `text` holds gets U+0080 before it. Other bytes stay as they are.
  std::string encode(std::string_view text) const;

 private:
  std::vector<std::string> codes_;
  std::unordered_map<std::string_view, uint32_t, RunHash> code_of_;  ///< Views of `codes_`.
};

/// The text `encoded` (TextCodes::encode) stands for, with `codes`; a tests' and fuzzers'
/// check that the texts come back whole.
std::string decode_text(std::string_view encoded, const std::vector<std::string>& codes);

}  // namespace daverova
