// Feeds arbitrary bytes as a Type 1 font program to the cutter, with a few glyph sets. A
// program it cuts must be one it can read again, and cutting that again to the same glyphs
// must give no larger a program.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fonts/type1.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view program(reinterpret_cast<const char*>(data), size);
  static const std::set<std::string> kSets[] = {
      {}, {"a", "e", "s", "period"}, {"A", "Aacute", "one", "fi"}};
  daverova::fonts::Type1Limits limits;
  limits.max_steps = 1u << 20;
  for (const std::set<std::string>& glyphs : kSets) {
    daverova::fonts::Type1Program cut;
    std::string problem;
    if (!daverova::fonts::cut_type1(program, 0, glyphs, cut, &problem, limits)) {
      FUZZ_CHECK(!problem.empty());
      continue;
    }
    const std::string once = cut.clear + cut.encrypted + cut.trailer;
    daverova::fonts::Type1Program again;
    FUZZ_CHECK(daverova::fonts::cut_type1(once, cut.clear.size(), glyphs, again, &problem, limits));
    FUZZ_CHECK(again.clear == cut.clear);
    FUZZ_CHECK(again.encrypted.size() <= cut.encrypted.size());
  }
  return 0;
}
