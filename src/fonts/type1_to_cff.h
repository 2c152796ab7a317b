#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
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

/// A bound on the bytes that caches hold together, shared by every thread.
class CacheBudget {
 public:
  /// A budget of `limit` bytes.
  explicit CacheBudget(size_t limit) : limit_(limit) {}

  /// Takes `bytes` from what is left; false, taking nothing, when that is less.
  bool take(size_t bytes);

  /// Gives back `bytes` taken before.
  void give(size_t bytes);

  /// The bytes taken and not given back.
  size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  std::atomic<size_t> used_{0};
  size_t limit_;
};

/// The conversions of one Type 1 program to CFF, page after page, from any thread: each
/// glyph is converted once, its Type 2 charstring read back once, and kept; a program is
/// then put together from the glyphs kept, the same bytes (and the same refusals) as
/// type1_to_cff gives.
class Type1ToCff {
 public:
  /// For `font` (a copy shares its parts), within `limits`; the glyphs kept count against
  /// `budget` when one is given (past it, a glyph is converted for each call that needs it).
  explicit Type1ToCff(const Type1Font& font, const Type1ToCffLimits& limits = {},
                      CacheBudget* budget = nullptr);
  ~Type1ToCff();
  Type1ToCff(const Type1ToCff&) = delete;
  Type1ToCff& operator=(const Type1ToCff&) = delete;

  /// What type1_to_cff does with the glyphs `glyphs`.
  bool convert(const std::set<std::string>& glyphs, std::string& out, std::string* problem,
               std::set<std::string>* written = nullptr);

  /// The glyphs converted so far (a glyph found kept is not converted again).
  size_t conversions() const;

  /// The bytes the glyphs kept take.
  size_t bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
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
