#pragma once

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
};

/// Reads the text of every page of the PDF held in `bytes`. Safe to call from several
/// threads at once, each with its own bytes.
using Extractor = Extracted (*)(const std::string& bytes);

}  // namespace daverova
