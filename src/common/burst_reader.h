#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace daverova {

/// Removes every carriage return that stands directly before a line feed from the `size`
/// bytes at `begin`, in place, and returns the new size: such a carriage return belongs to
/// the line end and is never part of a word or a field.
size_t fold_crlf(char* begin, size_t size);

/// The same for a whole string.
void fold_crlf(std::string& bytes);

/// True for the six white-space bytes of the burst data file (blank, tab, line feed,
/// vertical tab, form feed, carriage return), whatever the locale.
inline bool is_burst_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Reads words, text fields and integer fields from a burst data file held in memory (line
/// ends already folded), with the failure behaviour of a formatted input stream: once a read
/// has failed, every later read fails too.
class BurstReader {
 public:
  /// Reads from `bytes`, which must outlive the reader.
  explicit BurstReader(std::string_view bytes) : bytes_(bytes) {}

  /// True once a read has failed; reaching the end alone is no failure.
  bool failed() const { return failed_; }

  /// Skips white space and reads the following word, leaving the white space after it
  /// unread. Fails, leaving `word` unchanged, when only white space is left.
  bool read_word(std::string_view& word);

  /// Discards one character (whatever it is), then takes everything up to the next line end
  /// (consumed, not stored) or the end of the data into `content`. Returns false, with
  /// `content` unchanged, when no character is left to discard. When nothing at all follows
  /// the discarded character, `content` is empty and the reader has failed.
  bool read_text(std::string_view& content);

  /// Skips white space, then reads an optional sign and decimal digits. Fails, leaving
  /// `value` unchanged, when there are no digits or the number does not fit 32 bits.
  bool read_int(int32_t& value);

  /// Skips the rest of the current line, up to and including its line end; at the end of
  /// the data there is nothing to skip and the reader has not failed.
  void skip_rest_of_line();

  /// Reads words until one equals `word`; fails when none is left.
  bool skip_to_word(std::string_view word);

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace daverova
