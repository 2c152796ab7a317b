#include "common/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/names.h"
#include "common/utf8.h"

namespace daverova {
namespace {

bool is_tag(std::string_view word) {
  return std::find(std::begin(kTags), std::end(kTags), word) != std::end(kTags);
}

// Writes the colon of every word of `out` from `start` on that is a tag as a reference. The
// escaped text holds no white space but blanks: line ends, tabs and the other control
// characters are references.
void escape_tag_words(std::string& out, size_t start) {
  size_t word = start;
  while (word < out.size()) {
    size_t end = out.find(' ', word);
    if (end == std::string::npos) end = out.size();
    if (is_tag(std::string_view(out).substr(word, end - word))) {
      out.replace(end - 1, 1, "&#58;");
      end += 4;
    }
    word = end + 1;
  }
}

}  // namespace

void append_escaped(std::string& out, const std::vector<char32_t>& text) {
  const size_t start = out.size();
  for (const char32_t code : text) {
    if (code == '&') {
      out.append("&amp;");
    } else if (code == '<') {
      out.append("&lt;");
    } else if (code == '>') {
      out.append("&gt;");
    } else if (code == '\'') {
      out.append("&apos;");
    } else if (code == '"') {
      out.append("&quot;");
    } else if (code < 0x20 || code >= 0x7F) {
      // A line end in a title would end its record early: control characters are written
      // as references like every character beyond ASCII.
      out.append("&#");
      append_decimal(out, static_cast<int64_t>(code));
      out.push_back(';');
    } else {
      out.push_back(static_cast<char>(code));
    }
  }
  escape_tag_words(out, start);
}

std::string decode_references(std::string_view text) {
  static const struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    pos = amp + 1;
    const size_t semi = text.find(';', amp);
    const bool near = semi != std::string_view::npos && semi - amp <= 10;
    const std::string_view name = near ? text.substr(amp + 1, semi - amp - 1) : "";
    bool done = false;
    if (name.size() >= 2 && name[0] == '#') {
      // Digits that name no character (zero, a surrogate, past U+10FFFF) read as U+FFFD, as
      // a browser shows them in the site's pages; a reference without digits stays as it is.
      uint32_t cp = 0;
      bool digits = true;
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view number = name.substr(hex ? 2 : 1);
      digits = !number.empty();
      for (const char c : number) {
        const bool digit =
            (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) digits = false;
      }
      if (digits) {
        const bool named = hex ? parse_code_point_hex(number, cp) : number.size() <= 7;
        if (!hex && named) {
          for (const char c : number) cp = cp * 10 + static_cast<uint32_t>(c - '0');
        }
        const bool valid = named && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        append_utf8(out, valid ? cp : 0xFFFD);
        done = true;
      }
    } else {
      for (const auto& entry : kNamed) {
        if (name == entry.name) {
          out.push_back(entry.c);
          done = true;
          break;
        }
      }
    }
    if (done) {
      pos = semi + 1;
    } else {
      out.push_back('&');
    }
  }
  out.append(text.substr(pos));
  return out;
}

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

bool DataFileReader::read_word(std::string_view& word) {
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

bool DataFileReader::read_text(std::string_view& content) {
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

bool DataFileReader::read_int(int32_t& value) {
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

void DataFileReader::skip_rest_of_line() {
  if (failed_) return;
  const size_t newline = bytes_.find('\n', pos_);
  pos_ = newline == std::string_view::npos ? bytes_.size() : newline + 1;
}

bool DataFileReader::skip_to_word(std::string_view word) {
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
