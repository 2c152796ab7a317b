// CFF font programs cut to some glyphs, on the Times that Ghostscript embedded in the
// fixture cff.pdf, read into memory: in place, the charstrings of the glyphs left out become
// a bare endchar, every other structure stays where it was, and damaged programs are
// refused.
#include "fonts/cff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "burst_tools.h"

namespace daverova_test {
namespace {

using daverova::fonts::cff_glyphs_for_names;
using daverova::fonts::cut_cff;

std::string fixture_font() {
  return first_stream_at(std::filesystem::path(DAVEROVA_FONT_FIXTURES) / "cff.pdf", "/FontFile3");
}

uint32_t byte_at(const std::string& d, size_t at) { return static_cast<uint8_t>(d[at]); }
uint32_t u16(const std::string& d, size_t at) { return (byte_at(d, at) << 8) | byte_at(d, at + 1); }

// The ranges of the entries of the INDEX at `at`, and where it ends.
std::vector<std::pair<size_t, size_t>> index_at(const std::string& d, size_t at, size_t* end) {
  std::vector<std::pair<size_t, size_t>> items;
  const uint32_t count = u16(d, at);
  if (count == 0) {
    *end = at + 2;
    return items;
  }
  const uint32_t size = byte_at(d, at + 2);
  const auto offset = [&](uint32_t k) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < size; ++b) v = (v << 8) | byte_at(d, at + 3 + k * size + b);
    return v;
  };
  const size_t data = at + 3 + (count + 1) * size - 1;
  for (uint32_t k = 0; k < count; ++k) items.emplace_back(data + offset(k), data + offset(k + 1));
  *end = data + offset(count);
  return items;
}

// The charstrings INDEX: found through the top DICT's operator 17 (an integer operand).
std::vector<std::pair<size_t, size_t>> charstrings(const std::string& d, size_t* start,
                                                   size_t* end) {
  size_t at = 0;
  index_at(d, byte_at(d, 2), &at);                // names
  const auto top = index_at(d, at, &at).front();  // top DICT
  long operand = 0;
  for (size_t p = top.first; p < top.second;) {
    const uint32_t b = byte_at(d, p++);
    if (b == 17) break;
    if (b == 28) {
      operand = static_cast<int16_t>(u16(d, p));
      p += 2;
    } else if (b == 29) {
      operand = static_cast<int32_t>((u16(d, p) << 16) | u16(d, p + 2));
      p += 4;
    } else if (b >= 32 && b <= 246) {
      operand = static_cast<long>(b) - 139;
    } else if (b >= 247 && b <= 250) {
      operand = (static_cast<long>(b) - 247) * 256 + byte_at(d, p++) + 108;
    } else if (b == 12) {
      ++p;
    }
  }
  *start = static_cast<size_t>(operand);
  return index_at(d, *start, end);
}

TEST(CffCut, GlyphsLeftOutBecomeEndcharInPlace) {
  const std::string font = fixture_font();
  std::set<unsigned> gids;
  ASSERT_TRUE(cff_glyphs_for_names(font, {"T", "h", "e"}, gids));
  ASSERT_EQ(gids.size(), 3u);
  std::string cut;
  std::string problem;
  ASSERT_TRUE(cut_cff(font, gids, cut, &problem)) << problem;
  ASSERT_EQ(cut.size(), font.size());
  size_t start = 0;
  size_t end = 0;
  const auto before = charstrings(font, &start, &end);
  size_t cut_start = 0;
  size_t cut_end = 0;
  const auto after = charstrings(cut, &cut_start, &cut_end);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(cut_start, start);
  for (size_t k = 0; k < before.size(); ++k) {
    const std::string was = font.substr(before[k].first, before[k].second - before[k].first);
    const std::string now = cut.substr(after[k].first, after[k].second - after[k].first);
    if (k == 0 || gids.count(static_cast<unsigned>(k)) != 0) {
      EXPECT_EQ(now, was) << "glyph " << k;
    } else {
      EXPECT_EQ(now, "\x0e") << "glyph " << k;
    }
  }
  // Before and after the charstrings, nothing moved; what they freed is zeros.
  EXPECT_EQ(cut.substr(0, start), font.substr(0, start));
  EXPECT_EQ(cut.substr(end), font.substr(end));
  EXPECT_EQ(cut.substr(cut_end, end - cut_end), std::string(end - cut_end, '\0'));
}

TEST(CffCut, RefusesDamagedPrograms) {
  const std::string font = fixture_font();
  std::string no_charstrings = font;
  size_t start = 0;
  size_t end = 0;
  charstrings(font, &start, &end);
  no_charstrings[start + 2] = 9;  // an offset size no INDEX has
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut short", font.substr(0, start + 8)},
      {"not CFF", "\x02" + font.substr(1)},
      {"damaged charstrings", no_charstrings},
  };
  for (const auto& [what, program] : cases) {
    std::string cut;
    std::string problem;
    EXPECT_FALSE(cut_cff(program, {1}, cut, &problem)) << what;
    EXPECT_FALSE(problem.empty()) << what;
  }
}

// Found by fuzz_cff: a program whose layout passes the checks but whose cut no longer reads
// (a rewritten INDEX runs into another structure). It is refused, so the font stays whole.
TEST(CffCut, AProgramWhoseCutDoesNotReadBackIsRefused) {
  std::ifstream file(
      std::filesystem::path(DAVEROVA_FUZZ_CORPUS) / "fuzz_cff" / "cut-does-not-read-back",
      std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  ASSERT_FALSE(program.empty());
  std::string cut;
  std::string problem;
  EXPECT_FALSE(cut_cff(program, {1, 3}, cut, &problem));
  EXPECT_EQ(problem, "the CFF program does not read back once cut");
}

}  // namespace
}  // namespace daverova_test
