#pragma once

#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace daverova::fonts {

/// What cutting the fonts of one page did.
struct PageFonts {
  int cut = 0;         ///< Font programs cut to the page's glyphs.
  int kept_whole = 0;  ///< Fonts the page uses whose program was kept whole.
  std::vector<std::pair<std::string, std::string>> damaged;  ///< Damaged programs: font, reason.
  std::vector<std::pair<std::string, std::string>> unconverted;  ///< Type 1 kept: font, reason.
};

/// Cuts each embedded font program that `page`, a page of the one-page document `pdf`,
/// shows text with to the glyphs it shows: every program (and Type 3 /CharProcs) that only
/// fonts of this page refer to is replaced by a cut copy, in place; the font and descriptor
/// dictionaries, widths, encodings and /ToUnicode stay. `pdf` must hold this page alone,
/// with objects no other document shares. What cannot be cut safely is kept whole.
PageFonts cut_page_fonts(QPDF& pdf, QPDFObjectHandle page);

/// The counts of a whole burst, added to from the threads that write pages.
class FontTally {
 public:
  /// Adds what page `number` (1-based) gave.
  void add(int number, const PageFonts& page);

  /// Fonts kept whole in all.
  int kept_whole() const;

  /// Font programs cut in all.
  int cut() const;

  /// The warnings to print, one per damaged font (by name and reason), the lowest page first.
  std::vector<std::string> warnings() const;

 private:
  mutable std::mutex mutex_;
  int cut_ = 0;
  int kept_whole_ = 0;
  std::vector<std::tuple<int, std::string, std::string>> damaged_;
  std::vector<std::tuple<int, std::string, std::string>> unconverted_;
};

}  // namespace daverova::fonts
