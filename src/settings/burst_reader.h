#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace daverova {

/// Name of the burst data file in the working directory.
inline constexpr const char kBurstDataFile[] = "doc_data.txt";

/// Reads the whole file at `path` into `bytes` (replacing what it held) with as few system
/// calls as the C library allows; false when it cannot be opened or read, a directory
/// included.
bool read_whole_file(const std::string& path, std::string& bytes);

/// The size of the file at `path` as the file system gives it now, to size a buffer before
/// reading; 0 when it cannot be told. The read itself decides how much there is.
size_t expected_size(const std::string& path);

/// A byte buffer whose data starts on a page boundary, kept and reused from one read to the
/// next: a read into a buffer that starts a few bytes past a page boundary was measured
/// several times slower. Grows, never shrinks.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  ~AlignedBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

  /// Makes room for at least `capacity` bytes, keeping the first size() bytes.
  void reserve(size_t capacity);
  /// Sets the size; `size` must not exceed capacity().
  void set_size(size_t size) { size_ = size; }
  /// Removes every carriage return that stands directly before a line feed.
  void fold_crlf();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

/// Opens `path`, reads it whole into `buffer` (replacing what it held) and closes it; one
/// read does it when the buffer is already large enough, as it is from the second read of
/// the same file on. False when the file cannot be opened or read, a directory included.
bool read_whole_file(const std::string& path, AlignedBuffer& buffer);

/// Removes every carriage return that stands directly before a line feed, in place: such a
/// carriage return belongs to the line end and is never part of a word or a field.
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
