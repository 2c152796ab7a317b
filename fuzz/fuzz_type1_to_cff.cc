// Feeds arbitrary bytes as a Type 1 font program to the conversion to CFF, with a few glyph
// sets. A program it converts must be a CFF program that names its glyphs (.notdef first),
// that cuts as CFF, and the same bytes when converted again; the sets converted one after
// another from the glyphs kept give the same bytes, or the same refusal, as each anew.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fonts/cff.h"
#include "fonts/type1.h"
#include "fonts/type1_to_cff.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view program(reinterpret_cast<const char*>(data), size);
  daverova::fonts::Type1Limits read_limits;
  read_limits.max_steps = 1u << 20;
  daverova::fonts::Type1Font font;
  std::string problem;
  if (!font.read(program, 0, &problem, read_limits)) return 0;
  static const std::set<std::string> kSets[] = {
      {}, {"a", "e", "s", "period"}, {"A", "Aacute", "one", "fi", "O", "ffi"}};
  daverova::fonts::Type1ToCffLimits limits;
  limits.max_steps = 1u << 20;
  daverova::fonts::Type1ToCff kept(font, limits);
  for (const std::set<std::string>& glyphs : kSets) {
    std::string fresh;
    std::string fresh_problem;
    const bool fresh_ok =
        daverova::fonts::type1_to_cff(font, glyphs, fresh, &fresh_problem, limits);
    std::string again;
    std::string again_problem;
    FUZZ_CHECK(kept.convert(glyphs, again, &again_problem) == fresh_ok);
    FUZZ_CHECK(fresh_ok ? again == fresh : again_problem == fresh_problem);
  }
  for (const std::set<std::string>& glyphs : kSets) {
    std::string cff;
    std::set<std::string> written;
    if (!daverova::fonts::type1_to_cff(font, glyphs, cff, &problem, limits, &written)) {
      FUZZ_CHECK(!problem.empty());
      continue;
    }
    FUZZ_CHECK(written.count(".notdef") == 1);
    std::set<unsigned> gids;
    FUZZ_CHECK(daverova::fonts::cff_glyphs_for_names(cff, {".notdef"}, gids));
    FUZZ_CHECK(gids == std::set<unsigned>{0});
    std::string cut;
    FUZZ_CHECK(daverova::fonts::cut_cff(cff, {0}, cut, &problem));
    std::string again;
    FUZZ_CHECK(daverova::fonts::type1_to_cff(font, glyphs, again, &problem, limits));
    FUZZ_CHECK(again == cff);
  }
  return 0;
}
