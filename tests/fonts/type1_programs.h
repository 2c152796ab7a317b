/*
 * Builds a Type 1 program from the inside out. Number and operator pieces are joined into plain
 * charstrings, each charstring is encrypted, and the private part holding them is then encrypted
 * again as a whole behind a cleartext head. The same cipher routine also decrypts, so a test can
 * read a program back.
 */
#pragma once
// Small Type 1 font programs made in a test, as a PDF's /FontFile holds them: charstrings
// written from numbers and operators, encrypted as the format wants.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace daverova_test {

// The key for the next byte is derived from the cipher byte, which is the output when encrypting
// and the input when decrypting; with the wrong one, every byte after the first could come out
// wrong. The cast keeps the key modulo 65536.
inline std::string crypt(const std::string& in, uint16_t key, bool encrypting) {
  std::string out(in.size(), '\0');
  uint16_t r = key;
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<uint8_t>(in[i]);
    const auto o = static_cast<uint8_t>(c ^ (r >> 8));
    out[i] = static_cast<char>(o);
    r = static_cast<uint16_t>(((encrypting ? o : c) + r) * 52845u + 22719u);
  }
  return out;
}

// Charstring pieces: a number, an operator, an escaped operator.
inline std::string num(int n) {
  std::string out;
  if (n >= -107 && n <= 107) {
    out.push_back(static_cast<char>(n + 139));
  } else if (n >= 108 && n <= 1131) {
    // For 500, 392 remains after taking off 108, giving the bytes 248 and 136.
    out.push_back(static_cast<char>((n - 108) / 256 + 247));
    out.push_back(static_cast<char>((n - 108) % 256));
  } else {
    // A number outside -107 to 1131 fails the test and yields no bytes.
    ADD_FAILURE() << "number out of the test's range";
  }
  return out;
}
inline std::string op(int code) { return std::string(1, static_cast<char>(code)); }
inline std::string esc(int code) {
  return std::string{static_cast<char>(12), static_cast<char>(code)};
}
inline const std::string kHsbw = num(0) + num(500) + op(13);
inline const std::string kEnd = op(14);
inline const std::string kReturn = op(11);
inline std::string call(int subr) { return num(subr) + op(10); }

inline std::string charstring(const std::string& plain) {
  // Four zero bytes lead the plain text; a reader drops them after decrypting.
  return crypt(std::string(4, '\0') + plain, 4330, true);
}

struct Font {
  // The position in the vector is the subroutine number.
  std::vector<std::string> subrs;                           // plain
  std::vector<std::pair<std::string, std::string>> glyphs;  // name, plain
  bool hex = false;
  std::string encoding = "StandardEncoding";  ///< What /Encoding is defined as.
};

// A Type 1 program as a PDF holds it; `length1` gets its cleartext length.
inline std::string make_program(const Font& font, size_t* length1) {
  std::string clear = "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/Encoding " +
                      font.encoding + " def\ncurrentdict end\ncurrentfile eexec\n";
  std::string priv =
      "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}"
      "executeonly def\n/ND{noaccess def}executeonly def\n/NP{noaccess put}"
      "executeonly def\n/BlueValues [] def\n";
  priv += "/Subrs " + std::to_string(font.subrs.size()) + " array\n";
  for (size_t i = 0; i < font.subrs.size(); ++i) {
    const std::string data = charstring(font.subrs[i]);
    // The length counts the encrypted bytes, the four leading ones included.
    priv +=
        "dup " + std::to_string(i) + " " + std::to_string(data.size()) + " RD " + data + " NP\n";
  }
  priv += "ND\n2 index /CharStrings " + std::to_string(font.glyphs.size()) + " dict dup begin\n";
  for (const auto& [name, plain] : font.glyphs) {
    const std::string data = charstring(plain);
    priv += "/" + name + " " + std::to_string(data.size()) + " RD " + data + " ND\n";
  }
  priv +=
      "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
      "mark currentfile closefile\n";
  std::string encrypted = crypt("abcd" + priv, 55665, true);
  if (font.hex) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : encrypted) {
      hex.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
      hex.push_back(kHex[static_cast<uint8_t>(c) & 15]);
      // Breaks the line after 64 digits; the newline itself is the 65th character of the period.
      if (hex.size() % 65 == 64) hex.push_back('\n');
    }
    encrypted = hex;
  }
  *length1 = clear.size();
  return clear + encrypted + "\n" + std::string(512, '0') + "\ncleartomark\n";
}

}  // namespace daverova_test
