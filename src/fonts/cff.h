#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace daverova::fonts {

/// The bounds of a CFF font program that is cut; beyond them it is kept whole.
struct CffLimits {
  size_t max_bytes = 16u << 20;  ///< Bytes of the program.
  int max_depth = 10;            ///< Nesting of subroutine calls.
  size_t max_steps = 4u << 20;   ///< Charstring bytes interpreted in all.
};

/// The glyph ids of the glyph names `names` in the bare CFF program `font` (a PDF's
/// /FontFile3 /Type1C), looked up in its charset by HarfBuzz; false when it cannot read it.
bool cff_glyphs_for_names(std::string_view font, const std::set<std::string>& names,
                          std::set<unsigned>& gids);

/// The glyph ids that the CIDs `cids` have in the CID-keyed CFF program `font` (its
/// charset maps glyph ids to CIDs); false when it is no CID-keyed program it can read.
bool cff_glyphs_for_cids(std::string_view font, const std::set<unsigned>& cids,
                         std::set<unsigned>& gids);

/// The glyph ids that character codes `codes` have through the program's own encoding
/// (for a simple font without a usable /Encoding); false when it cannot read it.
bool cff_glyphs_for_codes(std::string_view font, const std::set<unsigned>& codes,
                          std::set<unsigned>& gids);

/// Whether `font` reads as cut_cff reads a program before it cuts it (a bare CFF program
/// within `limits`, its indexes and other structures apart): `glyphs` gets its number of
/// glyphs, `charstring_bytes` the bytes of their charstrings; false, with the reason in
/// `problem`, when it does not.
bool cff_layout_reads(std::string_view font, size_t& glyphs, size_t& charstring_bytes,
                      std::string* problem, const CffLimits& limits = {});

/// Cuts the CFF program `font` to the glyphs `gids` (plus glyph 0 and the base and accent
/// glyphs of those built with endchar's accent form), in place: the charstrings of the
/// others become a bare endchar, the subroutines no kept glyph calls a bare return, and
/// the bytes freed are zeros, so that every offset and glyph id stays (and compression
/// takes the zeros away). False, with the reason in `problem`, when the program cannot be
/// read or lies beyond `limits`.
bool cut_cff(std::string_view font, const std::set<unsigned>& gids, std::string& out,
             std::string* problem, const CffLimits& limits = {});

}  // namespace daverova::fonts
