#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "fonts/type1.h"

namespace daverova::fonts {

/// The bounds of a conversion from Type 1 to CFF; beyond them the font stays Type 1.
struct Type1ToCffLimits {
  int max_depth = 10;              ///< Nesting of subroutine calls.
  size_t max_steps = 4u << 20;     ///< Charstring bytes interpreted in all.
  size_t max_glyph_bytes = 32768;  ///< Bytes of one Type 2 charstring written.
  size_t max_glyphs = 4096;        ///< Glyphs written.
};

/// Converts the Type 1 program `font` to a bare CFF program (a PDF's /FontFile3 /Type1C)
/// with Type 2 charstrings and no subroutines, holding the glyphs named in `glyphs` that it
/// has, .notdef, and the parts of those built with seac; its encoding maps the codes of the
/// program's own encoding to the same glyphs. The written program is read back; false, with
/// the reason in `problem`, when anything in it is off or a charstring uses what a Type 2
/// charstring cannot say (an unknown other subroutine, a vertical advance). `written`, when
/// given, gets the names of the glyphs written.
bool type1_to_cff(const Type1Font& font, const std::set<std::string>& glyphs, std::string& out,
                  std::string* problem, const Type1ToCffLimits& limits = {},
                  std::set<std::string>* written = nullptr);

}  // namespace daverova::fonts
