#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daverova::fonts {

/// The bounds of a Type 1 font program that is cut; beyond them it is kept whole.
struct Type1Limits {
  size_t max_bytes = 16u << 20;  ///< Bytes of the program.
  size_t max_entries = 65536;    ///< Subroutines, and glyph procedures.
  int max_depth = 10;            ///< Nesting of subroutine calls.
  size_t max_steps = 4u << 20;   ///< Charstring bytes interpreted in all.
};

/// A Type 1 font program split into its three parts, as a PDF's /FontFile holds it.
struct Type1Program {
  std::string clear;      ///< The cleartext part, up to and with "eexec" and its line end.
  std::string encrypted;  ///< The eexec-encrypted part, binary.
  std::string trailer;    ///< What follows: the zeros and cleartomark, if any.
};

/// The glyph names of the encoding written into the cleartext of the program (its builtin
/// encoding), ".notdef" or empty where it names none; all empty for StandardEncoding
/// defined by name, which the caller knows, and for a program without one.
std::array<std::string, 256> type1_builtin_encoding(std::string_view program,
                                                    bool* standard = nullptr);

/// What a converter reads of a Type 1 program: the texts and its charstrings, decrypted.
struct Type1Parts {
  std::string_view clear;         ///< The cleartext part.
  std::string_view private_part;  ///< The decrypted private part, charstrings and all.
  std::vector<std::pair<std::string_view, std::string>> glyphs;  ///< Name and charstring.
  std::vector<std::string> subrs;  ///< The subroutines by number, decrypted ("" where none).
};

/// A Type 1 program read once, to be cut to the glyphs of one page after another.
class Type1Font {
 public:
  /// Reads `program` (whose cleartext part is `length1` bytes long, 0 when unknown); false,
  /// with the reason in `problem`, when it cannot be read or lies beyond `limits`.
  bool read(std::string_view program, size_t length1, std::string* problem,
            const Type1Limits& limits = {});

  /// The program read, cut as cut_type1 says; false with the reason in `problem`.
  bool cut(const std::set<std::string>& glyphs, Type1Program& out, std::string* problem) const;

  /// The parts of the program read, its charstrings without their lenIV bytes; false when
  /// none was read. The views live as long as this object.
  bool parts(Type1Parts& out) const;

 private:
  struct Parsed;
  std::shared_ptr<const Parsed> parsed_;
  Type1Limits limits_;
};

/// Cuts the Type 1 program `program` (whose cleartext part is `length1` bytes long, 0 when
/// unknown) to the glyphs named in `glyphs`, plus .notdef, the accent parts of the glyphs it
/// keeps built with seac, and the subroutines they call: the other glyph procedures are
/// removed, the other subroutines (past the first four, which hinting and flex use by
/// convention) become a bare return so that the numbering stays. False, with the reason
/// in `problem`, when the program cannot be read or lies beyond `limits`; `out` is then
/// not to be used.
bool cut_type1(std::string_view program, size_t length1, const std::set<std::string>& glyphs,
               Type1Program& out, std::string* problem, const Type1Limits& limits = {});

}  // namespace daverova::fonts
