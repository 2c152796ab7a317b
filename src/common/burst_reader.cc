#include "common/burst_reader.h"

#include <cstring>
#include <limits>

namespace daverova {

size_t fold_crlf(char* begin, size_t size) {
  if (size == 0) return 0;
  char* const end = begin + size;
  char* cr = static_cast<char*>(std::memchr(begin, '\r', size));
  if (cr == nullptr) return size;
  char* out = cr;
  const char* in = cr;
  while (in < end) {
    if (*in == '\r' && in + 1 < end && in[1] == '\n') {
      ++in;
      continue;
    }
    *out++ = *in++;
  }
  return static_cast<size_t>(out - begin);
}

void fold_crlf(std::string& bytes) { bytes.resize(fold_crlf(bytes.data(), bytes.size())); }

bool BurstReader::read_word(std::string_view& word) {
  if (failed_) return false;
  const size_t size = bytes_.size();
  while (pos_ < size && is_burst_space(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  if (pos_ == size) {
    failed_ = true;
    return false;
  }
  const size_t start = pos_;
  while (pos_ < size && !is_burst_space(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  word = bytes_.substr(start, pos_ - start);
  return true;
}

bool BurstReader::read_text(std::string_view& content) {
  if (failed_ || pos_ == bytes_.size()) {
    failed_ = true;
    return false;
  }
  ++pos_;  // the separator after the tag, whatever it is
  const size_t start = pos_;
  const size_t newline = bytes_.find('\n', start);
  if (newline == std::string_view::npos) {
    pos_ = bytes_.size();
    content = bytes_.substr(start);
    // A line read that finds neither a character nor a line end fails.
    if (content.empty()) failed_ = true;
    return true;
  }
  content = bytes_.substr(start, newline - start);
  pos_ = newline + 1;
  return true;
}

bool BurstReader::read_int(int32_t& value) {
  if (failed_) return false;
  const size_t size = bytes_.size();
  while (pos_ < size && is_burst_space(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  bool negative = false;
  if (pos_ < size && (bytes_[pos_] == '+' || bytes_[pos_] == '-')) {
    negative = bytes_[pos_] == '-';
    ++pos_;
  }
  // Accumulate the magnitude in 64 bits and stop counting once it is out of range, so that
  // any number of digits can be taken without overflow.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  size_t digits = 0;
  while (pos_ < size && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (bytes_[pos_] - '0');
    ++digits;
    ++pos_;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (digits == 0 || signed_value > std::numeric_limits<int32_t>::max() ||
      signed_value < std::numeric_limits<int32_t>::min()) {
    failed_ = true;
    return false;
  }
  value = static_cast<int32_t>(signed_value);
  return true;
}

void BurstReader::skip_rest_of_line() {
  if (failed_) return;
  const size_t newline = bytes_.find('\n', pos_);
  pos_ = newline == std::string_view::npos ? bytes_.size() : newline + 1;
}

bool BurstReader::skip_to_word(std::string_view word) {
  if (failed_) return false;
  if (word.empty()) {
    // Only white space would match; no word read ever equals the empty word.
    pos_ = bytes_.size();
    failed_ = true;
    return false;
  }
  // A match of the word read word by word is an occurrence that starts a word (at the
  // current position or after white space) and ends one (before white space or the end).
  // The search looks for one byte of the word with memchr and checks the rest around it:
  // the inner capital of a camel-case tag ("BookmarkTitle:") is rare elsewhere in the
  // file, far rarer than its first letter.
  size_t anchor = 0;
  for (size_t i = word.size(); i-- > 1;) {
    if (word[i] >= 'A' && word[i] <= 'Z') {
      anchor = i;
      break;
    }
  }
  const char* const begin = bytes_.data();
  const size_t size = bytes_.size();
  size_t from = pos_ + anchor;
  while (from < size) {
    const void* found = std::memchr(begin + from, word[anchor], size - from);
    if (found == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - begin);
    from = at + 1;
    const size_t hit = at - anchor;
    const size_t after = hit + word.size();
    if (after > size || std::memcmp(begin + hit, word.data(), word.size()) != 0) continue;
    const bool starts = hit == pos_ || is_burst_space(static_cast<unsigned char>(begin[hit - 1]));
    const bool ends = after == size || is_burst_space(static_cast<unsigned char>(begin[after]));
    if (starts && ends) {
      pos_ = after;
      return true;
    }
  }
  pos_ = size;
  failed_ = true;
  return false;
}

}  // namespace daverova
