// The standard encodings of simple fonts, code by code, as Ghostscript 10 defines them
// (Resource/Init/gs_std_e.ps, gs_wan_e.ps, gs_mro_e.ps): printed with
//   gs -q -dNODISPLAY -dNOSAFER -c "/StandardEncoding findencoding { =only ( ) print } forall quit"
#include "fonts/encodings.h"

namespace daverova::fonts {
namespace {

// Maps each character code of a simple font, 0 to 255, to a glyph name through three constant
// tables, so that a caller can go from a shown byte to the glyph it selects. A table's position is
// the code itself, and a code without a glyph holds ".notdef", so no slot is null. Callers reach
// the tables either through an accessor for one fixed encoding or through the lookup by PDF name,
// and both routes hand out the same arrays. Nothing is built or changed at run time, so there is
// no order of calls to keep and threads can read without a lock.
constexpr const char* kStandardEncoding[256] = {
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft", "a",
    "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft",
    "guilsinglright", "fi", "fl", ".notdef", "endash", "dagger", "daggerdbl", "periodcentered",
    ".notdef", "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",
    "guillemotright", "ellipsis", "perthousand", ".notdef", "questiondown", ".notdef", "grave",
    "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", ".notdef",
    "ring", "cedilla", ".notdef", "hungarumlaut", "ogonek", "caron", "emdash", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", "AE", ".notdef",
    "ordfeminine", ".notdef", ".notdef", ".notdef", ".notdef", "Lslash", "Oslash", "OE",
    "ordmasculine", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", "ae", ".notdef",
    ".notdef", ".notdef", "dotlessi", ".notdef", ".notdef", "lslash", "oslash", "oe",
    "germandbls", ".notdef", ".notdef", ".notdef", ".notdef",
};

// The rows wrap by line width, so a row's place says nothing about its codes: count from "space"
// at 32 or "A" at 65. An entry added or dropped in the middle shifts all later codes, and one too
// few still compiles, leaving a null pointer in the last slot. From 32 up this table has no
// ".notdef": codes 127, 129, 141, 143, 144 and 157 give "bullet", as its proper code 149 does.
// Likewise 160 repeats "space" and 173 repeats "hyphen", so a name does not lead back to one code.
constexpr const char* kWinAnsiEncoding[256] = {
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b",
    "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "bullet",
    "Euro", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger",
    "daggerdbl", "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "bullet",
    "Zcaron", "bullet", "bullet", "quoteleft", "quoteright", "quotedblleft", "quotedblright",
    "bullet", "endash", "emdash", "tilde", "trademark", "scaron", "guilsinglright", "oe",
    "bullet", "zcaron", "Ydieresis", "space", "exclamdown", "cent", "sterling", "currency",
    "yen", "brokenbar", "section", "dieresis", "copyright", "ordfeminine", "guillemotleft",
    "logicalnot", "hyphen", "registered", "macron", "degree", "plusminus", "twosuperior",
    "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla", "onesuperior",
    "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex",
    "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis",
    "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn",
    "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae",
    "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute",
    "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde",
    "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute",
    "thorn", "ydieresis",
};

// This table agrees with the WinAnsi one from 32 to 126 and parts from it above: code 228 is
// "perthousand" here, "adieresis" there and ".notdef" in the standard table. Taking the wrong
// table therefore goes unnoticed in plain English text and shows first in accented letters and
// symbols. "space" stands twice, at 32 and 202, and unlike in the WinAnsi table, gaps such as 127,
// 173 and 240 stay ".notdef".
constexpr const char* kMacRomanEncoding[256] = {
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b",
    "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", ".notdef",
    "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",
    "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",
    "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", ".notdef", "AE",
    "Oslash", ".notdef", "plusminus", ".notdef", ".notdef", "yen", "mu", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", "ordfeminine", "ordmasculine", ".notdef", "ae", "oslash",
    "questiondown", "exclamdown", "logicalnot", ".notdef", "florin", ".notdef", ".notdef",
    "guillemotleft", "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE",
    "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright",
    "divide", ".notdef", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft",
    "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", ".notdef", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron",
};

}  // namespace

// The array decays to a pointer, so its length is lost and the caller must keep the index within 0
// to 255. The Type 1 converter checks this before it looks up the two codes of seac: base 69 gives
// "E" and accent 194 gives "acute", while a code that lands on ".notdef" fails the glyph. seac
// codes are fixed to this table whatever encoding the font has; in the WinAnsi table 194 would
// give "Acircumflex".
const char* const* standard_encoding() { return kStandardEncoding; }
// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it. A byte held in a plain char needs a cast to unsigned char before it is used as the
// index, since where char is signed 0xE4 would become -28.
const char* const* win_ansi_encoding() { return kWinAnsiEncoding; }
// Both levels of the returned pointer are const, so a caller that has to overlay changes on single
// codes must copy the 256 entries first.
const char* const* mac_roman_encoding() { return kMacRomanEncoding; }

// Compares the whole name, leading slash included and case respected: "/WinAnsiEncoding" finds its
// table, "WinAnsiEncoding" gives null. The result is the very pointer the matching accessor
// returns, so callers may compare pointers to tell which encoding they hold.
const char* const* named_encoding(std::string_view name) {
  // This table differs from the other two even among the ASCII codes: 39 is "quoteright" and 96 is
  // "quoteleft", where both others have "quotesingle" and "grave".
  if (name == "/StandardEncoding") return kStandardEncoding;
  if (name == "/WinAnsiEncoding") return kWinAnsiEncoding;
  if (name == "/MacRomanEncoding") return kMacRomanEncoding;
  // Null lets the caller tell an unknown name from a known encoding, where falling back to one of
  // the tables would select wrong glyphs without a sign. An empty name ends here too, so the
  // result must be tested before it is indexed.
  return nullptr;
}

}  // namespace daverova::fonts
