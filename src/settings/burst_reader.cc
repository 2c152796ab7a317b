#include "settings/burst_reader.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace daverova {

bool read_whole_file(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // Unbuffered, so that a large request is read straight into `bytes`.
  std::setvbuf(file, nullptr, _IONBF, 0);
  constexpr size_t kFirstCapacity = 64 * 1024;
  if (bytes.capacity() < kFirstCapacity) bytes.reserve(kFirstCapacity);
  size_t used = 0;
  for (;;) {
    // Only the part past the previous size is cleared, so a buffer reused for a file of
    // the same size costs nothing here.
    bytes.resize(bytes.capacity());
    const size_t want = bytes.size() - used;
    const size_t got = std::fread(&bytes[used], 1, want, file);
    used += got;
    if (got < want) break;
    bytes.reserve(bytes.size() * 2);
  }
  // Reading a directory fails with an error here, so a directory counts as unreadable.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  bytes.resize(ok ? used : 0);
  return ok;
}

void fold_crlf(std::string& bytes) {
  char* const begin = bytes.data();
  char* const end = begin + bytes.size();
  char* cr = static_cast<char*>(std::memchr(begin, '\r', bytes.size()));
  if (cr == nullptr) return;
  char* out = cr;
  const char* in = cr;
  while (in < end) {
    if (*in == '\r' && in + 1 < end && in[1] == '\n') {
      ++in;
      continue;
    }
    *out++ = *in++;
  }
  bytes.resize(static_cast<size_t>(out - begin));
}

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

void BurstReader::skip_line() {
  if (failed_ || pos_ == bytes_.size()) {
    failed_ = true;
    return;
  }
  ++pos_;
  const size_t newline = bytes_.find('\n', pos_);
  pos_ = newline == std::string_view::npos ? bytes_.size() : newline + 1;
}

bool BurstReader::skip_to_word(std::string_view word) {
  if (failed_) return false;
  // A match of the word read word by word is an occurrence that starts a word (at the
  // current position or after white space) and ends one (before white space or the end).
  size_t from = pos_;
  for (;;) {
    const size_t hit = bytes_.find(word, from);
    if (hit == std::string_view::npos) break;
    const size_t after = hit + word.size();
    const bool starts = hit == pos_ || is_burst_space(static_cast<unsigned char>(bytes_[hit - 1]));
    const bool ends =
        after == bytes_.size() || is_burst_space(static_cast<unsigned char>(bytes_[after]));
    if (starts && ends) {
      pos_ = after;
      return true;
    }
    from = hit + 1;
  }
  pos_ = bytes_.size();
  failed_ = true;
  return false;
}

}  // namespace daverova
