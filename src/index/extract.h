#pragma once

#include <cstddef>
#include <string>

namespace daverova {

/// How reading the text of one page PDF ended.
enum class ExtractStatus {
  kText,       ///< Read; `text` holds its text, empty for a page without any.
  kEmpty,      ///< The file has no bytes.
  kDamaged,    ///< Not a PDF, or damaged past reading.
  kEncrypted,  ///< Its text needs a password.
};

/// The result of reading one page PDF.
struct Extracted {
  ExtractStatus status = ExtractStatus::kDamaged;
  std::string text;  ///< UTF-8, in reading order, as the library lays it out.
  /// The page holds so much text that laying it out in reading order would take too long:
  /// `text` is in the order the page draws it, cut at kMaxPageText bytes.
  bool drawing_order = false;
  size_t text_bytes = 0;  ///< With `drawing_order`: the size of the whole text, before a cut.
};

/// The most text of one page laid out in reading order, in bytes: the library's layout takes
/// time quadratic in the words that overlap, a second for some 400 KB of them.
inline constexpr size_t kMaxLaidOutText = 256 * 1024;

/// The most text of one page that is indexed, in bytes.
inline constexpr size_t kMaxPageText = 1024 * 1024;

/// Reads the text of every page of the PDF held in `bytes`. Safe to call from several
/// threads at once, each with its own bytes.
using Extractor = Extracted (*)(const std::string& bytes);

}  // namespace daverova
