// Feeds arbitrary bytes as a CFF font program to the glyph lookups and the cutter. A
// program it cuts keeps its size, and cutting that again to the same glyphs gives the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fonts/cff.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view program(reinterpret_cast<const char*>(data), size);
  std::set<unsigned> gids{1, 3};
  daverova::fonts::cff_glyphs_for_names(program, {"a", "e", "Aacute", "space"}, gids);
  daverova::fonts::cff_glyphs_for_cids(program, {1, 17, 300}, gids);
  daverova::fonts::cff_glyphs_for_codes(program, {32, 65, 97, 233}, gids);
  daverova::fonts::CffLimits limits;
  limits.max_steps = 1u << 20;
  std::string cut;
  std::string problem;
  if (!daverova::fonts::cut_cff(program, gids, cut, &problem, limits)) {
    FUZZ_CHECK(!problem.empty());
    return 0;
  }
  FUZZ_CHECK(cut.size() == program.size());
  std::string again;
  FUZZ_CHECK(daverova::fonts::cut_cff(cut, gids, again, &problem, limits));
  FUZZ_CHECK(again == cut);
  return 0;
}
