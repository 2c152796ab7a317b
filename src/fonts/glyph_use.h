#pragma once

#include <map>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

namespace daverova::fonts {

/// The bounds of the walk over a page's content.
struct WalkLimits {
  size_t max_stream_bytes = 64u << 20;  ///< Decoded bytes of one content stream.
  size_t max_total_bytes = 256u << 20;  ///< Decoded bytes of all of them.
  size_t max_tokens = 32u << 20;        ///< Tokens read in all.
  int max_depth = 12;                   ///< Nesting of forms, patterns and Type 3 glyphs.
};

/// What a page shows with one font.
struct FontUse {
  QPDFObjectHandle font;     ///< The font dictionary (for a Type0 font, the Type0 one).
  std::set<unsigned> codes;  ///< The bytes shown (simple fonts), or the CIDs (Type0).
  bool whole = false;        ///< Whether the codes could not all be known.
};

/// The fonts a page shows text with, by their (indirect) font dictionaries.
struct GlyphUse {
  std::map<QPDFObjGen, FontUse> fonts;  ///< The fonts used, with the codes shown.
  bool complete = true;  ///< False when the walk stopped at a bound or an unreadable stream.
  std::string problem;   ///< Why it stopped.
};

/// Walks the content of `page`, its form XObjects, tiling patterns, annotation appearances
/// and the glyph procedures of the Type 3 fonts it uses, and gathers what it shows with
/// which font.
GlyphUse find_glyph_use(QPDFObjectHandle page, const WalkLimits& limits = {});

}  // namespace daverova::fonts
