#include "burst/identifier.h"

#include <string>
#include <string_view>

#include "burst/pdf_text.h"

namespace daverova {

// Gives the page file of page `index` an identifier of its own. qpdf's deterministic one
// digests the whole output (a fifth of the time of a page); this one follows from the
// document and the page number alone, which name the file's content as well. qpdf writes
// its fixed test identifier for both halves; they are overwritten in place, digit for
// digit, in the trailer.
void patch_identifier(Buffer& file, uint64_t document, size_t index) {
  static constexpr std::string_view kStatic = "<31415926535897932384626433832795>";
  const std::string_view bytes(reinterpret_cast<const char*>(file.getBuffer()), file.getSize());
  // The mixing step of splitmix64, so that neighbouring pages get unlike identifiers.
  const auto mix = [](uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  uint64_t half[4];
  half[0] = mix(fnv1a(std::to_string(index + 1), document));
  for (int i = 1; i < 4; ++i) half[i] = mix(half[i - 1]);
  static constexpr char kDigits[] = "0123456789abcdef";
  // The trailer, the cross-reference stream's dictionary, is the last object of the file:
  // only the stream's data follows, which for a page of thousands of streams runs to
  // kilobytes. The identifier's halves are the last two copies of the fixed one.
  const size_t second = bytes.rfind(kStatic);
  if (second == std::string_view::npos || second < kStatic.size()) return;
  const size_t first = bytes.rfind(kStatic, second - kStatic.size());
  if (first == std::string_view::npos) return;
  const size_t at[2] = {first, second};
  for (int part = 0; part < 2; ++part) {
    unsigned char* digits = file.getBuffer() + at[part] + 1;
    for (int i = 0; i < 32; ++i) {
      const uint64_t word = half[2 * part + i / 16];
      digits[i] = static_cast<unsigned char>(kDigits[(word >> (60 - 4 * (i % 16))) & 0xF]);
    }
  }
}

}  // namespace daverova
