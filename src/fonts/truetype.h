#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace daverova::fonts {

/// The bounds of a TrueType font program that is cut; beyond them it is kept whole.
struct TrueTypeLimits {
  size_t max_bytes = 32u << 20;  ///< Bytes of the program.
  int max_depth = 10;            ///< Nesting of composite glyphs.
};

/// The glyph ids that the character codes `codes` of a simple TrueType font may stand for:
/// through every (3,0), (1,0) and (3,1) subtable of its cmap, at the code, at the code
/// plus 0xF000, 0xF100 and 0xF200, and at the Unicode values in `unicodes`. Viewers pick
/// one of these ways; all are kept. False when the program has no cmap it can read.
bool truetype_glyphs_for_codes(std::string_view font, const std::set<unsigned>& codes,
                               const std::set<uint32_t>& unicodes, std::set<unsigned>& gids);

/// Cuts the TrueType program `font` to the glyphs `gids` (plus glyph 0 and the parts of
/// composite glyphs kept): the outlines of the others are emptied, every glyph keeps its
/// number, and the other tables (cmap, hmtx, ...) stay as they are. False, with the reason
/// in `problem`, when the program cannot be read or lies beyond `limits`.
bool cut_truetype(std::string_view font, const std::set<unsigned>& gids, std::string& out,
                  std::string* problem, const TrueTypeLimits& limits = {});

}  // namespace daverova::fonts
