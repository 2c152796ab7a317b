/*
 * Shortens texts by writing frequent words as two-byte characters, and turns them back. Counting
 * splits each text into runs of ASCII letters and digits, the constructor ranks those runs by the
 * bytes they would save and numbers the best, and encoding looks each run up by that number.
 * Decoding needs just the list of code texts, in the same order. The counts hold views, so the
 * counted texts must live until the constructor has copied its choices.
 */
#include "index/text_codes.h"

#include <algorithm>

namespace daverova {
namespace {

bool ascii_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The end of the run of ASCII letters and digits that begins at `begin`.
size_t run_end(std::string_view text, size_t begin) {
  size_t end = begin;
  while (end < text.size() && ascii_word_byte(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

// Writes `cp` as UTF-8, which is right only from U+0080 to U+07FF: 0x81 gives the bytes C2 81.
void append_two_bytes(std::string& out, char32_t cp) {
  out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

}  // namespace

void TextCodes::count(std::string_view text, Counts& counts) {
  // Each run counted once where it stands: with its blank when one follows, else alone.
  if (counts.empty()) counts.reserve(size_t{1} << 15);
  for (size_t at = 0; at < text.size();) {
    if (!ascii_word_byte(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    size_t end = run_end(text, at);
    // Takes one blank at most; a second one is skipped as a separator in the next round.
    if (end < text.size() && text[end] == ' ') ++end;
    ++counts[text.substr(at, end - at)];
    at = end;
  }
}

namespace {

TextCodes::Counts counts_of(const std::vector<std::string_view>& texts) {
  TextCodes::Counts counts;
  for (const std::string_view text : texts) TextCodes::count(text, counts);
  return counts;
}

}  // namespace

TextCodes::TextCodes(const std::vector<std::string_view>& texts) : TextCodes(counts_of(texts)) {}

TextCodes::TextCodes(const Counts& counts) {
  // What each saves: two bytes for each of its occurrences, less its place in the codes.
  struct Candidate {
    std::string_view text;
    uint64_t saving;
  };
  std::vector<Candidate> candidates;
  for (const auto& [text, count] : counts) {
    const uint64_t length = text.size();
    // A code takes two bytes itself, so such a run gains nothing, and the unsigned `length - 2`
    // below must not wrap.
    if (length <= 2) continue;
    const uint64_t saved = (length - 2) * count;
    // Compared before subtracting, as the difference is unsigned. "the " seen 10 times saves 20,
    // less 7, so 13; seen 3 times it saves 6 and is left out.
    if (saved > length + 3) candidates.push_back({text, saved - length - 3});
  }
  // The map's order is unspecified, so equal savings are settled by the text, which is unique.
  const auto better = [](const Candidate& a, const Candidate& b) {
    return a.saving != b.saving ? a.saving > b.saving : a.text < b.text;
  };
  const size_t kept = std::min(candidates.size(), kMaxCodes);
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                    candidates.end(), better);
  codes_.reserve(kept);
  for (size_t i = 0; i < kept; ++i) codes_.emplace_back(candidates[i].text);
  // Filled only once `codes_` is complete, since growing that vector could move the strings these
  // views point into.
  for (size_t i = 0; i < kept; ++i) code_of_.emplace(codes_[i], static_cast<uint32_t>(i));
}

std::string TextCodes::encode(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (ascii_word_byte(c)) {
      const size_t end = run_end(text, at);
      if (!code_of_.empty()) {
        // The run with its blank is tried first because it saves one byte more; `end()` stands for
        // "not found" when no blank follows.
        auto found = code_of_.end();
        if (end < text.size() && text[end] == ' ')
          found = code_of_.find(text.substr(at, end + 1 - at));
        if (found != code_of_.end()) {
          append_two_bytes(out, kFirstCode + found->second);
          at = end + 1;
          continue;
        }
        found = code_of_.find(text.substr(at, end - at));
        if (found != code_of_.end()) {
          append_two_bytes(out, kFirstCode + found->second);
          at = end;
          continue;
        }
      }
      out.append(text.substr(at, end - at));
      at = end;
    } else if (c >= 0xC2 && c <= 0xDF && at + 1 < text.size() &&
               (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
      // A character of the codes' range stands for itself after U+0080.
      append_two_bytes(out, 0x80);
      // An é (C3 A9) comes out as C2 80 C3 A9, so the result can be longer than `text`.
      out.append(text.substr(at, 2));
      at += 2;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

std::string decode_text(std::string_view encoded, const std::vector<std::string>& codes) {
  std::string out;
  out.reserve(encoded.size() * 2);
  for (size_t at = 0; at < encoded.size();) {
    const auto c = static_cast<unsigned char>(encoded[at]);
    if (c >= 0xC2 && c <= 0xDF && at + 1 < encoded.size() &&
        (static_cast<unsigned char>(encoded[at + 1]) & 0xC0) == 0x80) {
      const char32_t cp =
          ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(encoded[at + 1]) & 0x3Fu);
      // The character after the mark is copied without a lookup, even if it equals a code. A mark
      // cut off at the end is below `kFirstCode` and falls through to the plain copy.
      if (cp == 0x80 && at + 4 <= encoded.size()) {
        out.append(encoded.substr(at + 2, 2));
        at += 4;
        continue;
      }
      if (cp >= kFirstCode && cp - kFirstCode < codes.size()) {
        out.append(codes[cp - kFirstCode]);
        at += 2;
        continue;
      }
    }
    out.push_back(encoded[at++]);
  }
  return out;
}

}  // namespace daverova
