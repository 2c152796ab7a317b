#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daverova::fonts {

/// A bare CFF program with one font that is not CID-keyed, in the parts its writer lays out.
struct CffFontParts {
  std::string name;                      ///< The font's name, in the Name INDEX.
  std::string top;                       ///< Top DICT entries but the offsets, already encoded.
  std::vector<std::string> strings;      ///< The String INDEX: SID 391 and on.
  std::vector<uint16_t> charset;         ///< The SIDs of glyphs 1 and on.
  std::string encoding;                  ///< The encoding's bytes; empty for StandardEncoding.
  std::vector<std::string> charstrings;  ///< Type 2 charstrings, glyph 0 (.notdef) first.
  std::string private_dict;              ///< Private DICT entries, already encoded.
};

/// Appends the DICT encoding of integer `value`.
void cff_dict_int(std::string& out, long value);

/// Appends the DICT encoding of the decimal number `text` ("0.039625", "-1e-3"); false, with
/// nothing appended, when it is no number.
bool cff_dict_real(std::string& out, std::string_view text);

/// Appends DICT operator `op` (12 x written as 1200 + x).
void cff_dict_op(std::string& out, int op);

/// Appends the charstring encoding of `fixed`, a number in 16.16 fixed point; false when it
/// lies beyond what a Type 2 charstring holds.
bool cff_charstring_number(std::string& out, int64_t fixed);

/// The SID of a glyph name among the standard strings that StandardEncoding names (1 to
/// 149); 0 for another name.
uint16_t cff_standard_sid(std::string_view name);

/// The bytes of the CFF program `parts` describe.
std::string write_cff(const CffFontParts& parts);

}  // namespace daverova::fonts
