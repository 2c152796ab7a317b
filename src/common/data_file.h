#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daverova {

// The burst data file, doc_data.txt: what the burst writes and every reader of it relies
// on. Each line of a record begins with its tag, a word ending in a colon, then one blank
// and the field; a record begins with a line holding its Begin word alone.

/// The words that begin records.
inline constexpr std::string_view kInfoBegin = "InfoBegin";
inline constexpr std::string_view kBookmarkBegin = "BookmarkBegin";
inline constexpr std::string_view kPageMediaBegin = "PageMediaBegin";
inline constexpr std::string_view kPageLabelBegin = "PageLabelBegin";

/// The tags of the fields.
inline constexpr std::string_view kInfoKey = "InfoKey:";
inline constexpr std::string_view kInfoValue = "InfoValue:";
inline constexpr std::string_view kPdfId0 = "PdfID0:";
inline constexpr std::string_view kPdfId1 = "PdfID1:";
inline constexpr std::string_view kNumberOfPages = "NumberOfPages:";
inline constexpr std::string_view kBookmarkTitle = "BookmarkTitle:";
inline constexpr std::string_view kBookmarkLevel = "BookmarkLevel:";
inline constexpr std::string_view kBookmarkPageNumber = "BookmarkPageNumber:";
inline constexpr std::string_view kPageMediaNumber = "PageMediaNumber:";
inline constexpr std::string_view kPageMediaRotation = "PageMediaRotation:";
inline constexpr std::string_view kPageMediaRect = "PageMediaRect:";
inline constexpr std::string_view kPageMediaDimensions = "PageMediaDimensions:";
inline constexpr std::string_view kPageLabelNewIndex = "PageLabelNewIndex:";
inline constexpr std::string_view kPageLabelStart = "PageLabelStart:";
inline constexpr std::string_view kPageLabelPrefix = "PageLabelPrefix:";
inline constexpr std::string_view kPageLabelNumStyle = "PageLabelNumStyle:";

/// Every tag, for the escaping of a text that holds one.
inline constexpr std::string_view kTags[] = {
    kInfoKey,           kInfoValue,         kPdfId0,          kPdfId1,
    kNumberOfPages,     kBookmarkTitle,     kBookmarkLevel,   kBookmarkPageNumber,
    kPageMediaNumber,   kPageMediaRotation, kPageMediaRect,   kPageMediaDimensions,
    kPageLabelNewIndex, kPageLabelStart,    kPageLabelPrefix, kPageLabelNumStyle,
};

/// The names of the page-label styles, as PageLabelNumStyle: writes them.
inline constexpr std::string_view kDecimalStyle = "DecimalArabicNumerals";
inline constexpr std::string_view kUpperRomanStyle = "UppercaseRomanNumerals";
inline constexpr std::string_view kLowerRomanStyle = "LowercaseRomanNumerals";
inline constexpr std::string_view kUpperLettersStyle = "UppercaseLetters";
inline constexpr std::string_view kLowerLettersStyle = "LowercaseLetters";
inline constexpr std::string_view kNoNumberStyle = "NoNumber";

/// Levels a bookmark may have. The burst writes a deeper one at kMaxBookmarkLevel; a reader
/// ends the list at one outside the range, since each level of difference adds text and a
/// damaged record could otherwise exhaust memory.
inline constexpr int kMinBookmarkLevel = -1000;
inline constexpr int kMaxBookmarkLevel = 1000;

/// Appends `text` as the data file writes its texts (keys, values, titles, prefixes): `&`,
/// `<`, `>`, `'` and `"` as `&amp;`, `&lt;`, `&gt;`, `&apos;` and `&quot;`, every character
/// beyond ASCII and every control character as a decimal reference (`&#233;`), the other
/// ASCII characters as they are; and a word of the text (between blanks) that is a tag gets
/// its colon as `&#58;`, so that no reader takes it for a field of its own.
void append_escaped(std::string& out, const std::vector<char32_t>& text);

/// Replaces the character references of data file text (`&amp;`, `&lt;`, `&gt;`, `&quot;`,
/// `&apos;`, `&#233;`, `&#x2014;`) by the characters, in UTF-8; any other `&` stays as it
/// is.
std::string decode_references(std::string_view text);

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
class DataFileReader {
 public:
  /// Reads from `bytes`, which must outlive the reader.
  explicit DataFileReader(std::string_view bytes) : bytes_(bytes) {}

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
