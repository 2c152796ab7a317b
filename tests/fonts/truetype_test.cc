// TrueType font programs cut to some glyphs, on the DejaVu Sans that Chromium embedded in
// the fixture cid.pdf, read into memory: the glyphs kept keep their outlines and numbers,
// the others are empty, the other tables stay, and damaged programs are refused.
#include "fonts/truetype.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "burst_tools.h"

namespace daverova_test {
namespace {

using daverova::fonts::cut_truetype;

std::string fixture_font() {
  return first_stream_at(std::filesystem::path(DAVEROVA_FONT_FIXTURES) / "cid.pdf", "/FontFile2");
}

uint32_t u16(const std::string& d, size_t at) {
  return (uint32_t{static_cast<uint8_t>(d[at])} << 8) | static_cast<uint8_t>(d[at + 1]);
}
uint32_t u32(const std::string& d, size_t at) { return (u16(d, at) << 16) | u16(d, at + 2); }

// The outline bytes of each glyph, read independently of the cutter.
std::vector<std::string> outlines(const std::string& font) {
  size_t glyf = 0;
  size_t loca = 0;
  size_t head = 0;
  size_t maxp = 0;
  for (uint32_t i = 0; i < u16(font, 4); ++i) {
    const size_t at = 12 + 16 * i;
    const std::string tag = font.substr(at, 4);
    const size_t offset = u32(font, at + 8);
    if (tag == "glyf") glyf = offset;
    if (tag == "loca") loca = offset;
    if (tag == "head") head = offset;
    if (tag == "maxp") maxp = offset;
  }
  const bool long_offsets = u16(font, head + 50) != 0;
  const size_t count = u16(font, maxp + 4);
  std::vector<std::string> out;
  const auto offset = [&](size_t k) -> size_t {
    return long_offsets ? u32(font, loca + 4 * k) : 2 * u16(font, loca + 2 * k);
  };
  for (size_t k = 0; k < count; ++k)
    out.push_back(font.substr(glyf + offset(k), offset(k + 1) - offset(k)));
  return out;
}

TEST(TrueTypeCut, KeptGlyphsKeepTheirOutlinesAndNumbersOthersAreEmpty) {
  const std::string font = fixture_font();
  const std::vector<std::string> before = outlines(font);
  ASSERT_GT(before.size(), 20u);
  std::string cut;
  std::string problem;
  const std::set<unsigned> asked{3, 7, 11};
  ASSERT_TRUE(cut_truetype(font, asked, cut, &problem)) << problem;
  const std::vector<std::string> after = outlines(cut);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    const bool kept = k == 0 || asked.count(static_cast<unsigned>(k)) != 0;
    if (kept) {
      // Padding to four bytes may follow the outline.
      EXPECT_EQ(after[k].substr(0, before[k].size()), before[k]) << "glyph " << k;
    } else {
      EXPECT_TRUE(after[k].empty()) << "glyph " << k;
    }
  }
  EXPECT_LT(cut.size(), font.size());
}

TEST(TrueTypeCut, RefusesDamagedPrograms) {
  const std::string font = fixture_font();
  std::string bad_loca = font;
  // The glyph locations: glyph 1 said to begin beyond the glyf table.
  for (uint32_t i = 0; i < u16(font, 4); ++i) {
    if (font.substr(12 + 16 * i, 4) == "loca") {
      const size_t loca = u32(font, 12 + 16 * i + 8);
      for (size_t b = 0; b < 4; ++b) bad_loca[loca + 4 + b] = static_cast<char>(0x7F);
    }
  }
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut short", font.substr(0, font.size() / 3)},
      {"no TrueType", "OTTO" + font.substr(4)},
      {"damaged locations", bad_loca},
  };
  for (const auto& [what, program] : cases) {
    std::string cut;
    std::string problem;
    EXPECT_FALSE(cut_truetype(program, {3}, cut, &problem)) << what;
    EXPECT_FALSE(problem.empty()) << what;
  }
}

}  // namespace
}  // namespace daverova_test
