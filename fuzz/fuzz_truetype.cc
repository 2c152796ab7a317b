// Feeds arbitrary bytes as a TrueType font program to the glyph lookup and the cutter. A
// program it cuts must be one it can cut again to the same glyphs, to the same bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fonts/truetype.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view program(reinterpret_cast<const char*>(data), size);
  std::set<unsigned> gids;
  daverova::fonts::truetype_glyphs_for_codes(program, {32, 65, 97, 200}, {0x41, 0x3B1, 0x1F600},
                                             gids);
  gids.insert(5);
  std::string cut;
  std::string problem;
  if (!daverova::fonts::cut_truetype(program, gids, cut, &problem)) {
    FUZZ_CHECK(!problem.empty());
    return 0;
  }
  std::string again;
  FUZZ_CHECK(daverova::fonts::cut_truetype(cut, gids, again, &problem));
  FUZZ_CHECK(again == cut);
  return 0;
}
