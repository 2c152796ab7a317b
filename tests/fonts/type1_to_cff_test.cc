// Type 1 programs made here converted to CFF, the outlines read back by HarfBuzz (a reader
// of its own): flex, hint replacement, seac, the program's own encoding, and what is
// refused and why.
#include "fonts/type1_to_cff.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fonts/cff.h"
#include "type1_programs.h"

namespace daverova_test {
namespace {

using daverova::fonts::CacheBudget;
using daverova::fonts::type1_to_cff;
using daverova::fonts::Type1Font;
using daverova::fonts::Type1ToCff;
using daverova::fonts::Type1ToCffLimits;

// Charstring pieces for flex and hint replacement, by the subroutines of the convention.
const std::vector<std::string> kFirstFour = {
    num(3) + num(0) + esc(16) + esc(17) + esc(17) + esc(33) + kReturn,
    num(0) + num(1) + esc(16) + kReturn, num(0) + num(2) + esc(16) + kReturn,
    num(1) + num(3) + esc(16) + esc(17) + op(10) + kReturn};
std::string rmoveto(int dx, int dy) { return num(dx) + num(dy) + op(21); }
std::string rlineto(int dx, int dy) { return num(dx) + num(dy) + op(5); }
std::string hsbw(int sb, int width) { return num(sb) + num(width) + op(13); }
const std::string kClose = op(9);

// A bare CFF program in an OpenType wrapper (CFF and maxp tables), for HarfBuzz.
std::string wrap(const std::string& cff, unsigned glyphs) {
  std::string otf("OTTO\0\2\0\40\0\1\0\0", 12);
  const auto add32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) otf.push_back(static_cast<char>(v >> shift));
  };
  const uint32_t maxp_at = 44 + ((static_cast<uint32_t>(cff.size()) + 3) & ~3u);
  otf += "CFF ";
  add32(0);
  add32(44);
  add32(static_cast<uint32_t>(cff.size()));
  otf += "maxp";
  add32(0);
  add32(maxp_at);
  add32(6);
  otf += cff;
  otf.resize(maxp_at, '\0');
  otf += std::string("\0\0\x50\0", 4);
  otf.push_back(static_cast<char>(glyphs >> 8));
  otf.push_back(static_cast<char>(glyphs & 0xFF));
  return otf;
}

// The outline of glyph `name` of the `glyphs` of `cff` as HarfBuzz draws it: "M x y",
// "L x y", "C x y x y x y", "Z" (with the line that closes the contour).
std::string outline(const std::string& cff, const std::string& name, unsigned glyphs) {
  const std::string otf = wrap(cff, glyphs);
  hb_blob_t* blob = hb_blob_create(otf.data(), static_cast<unsigned>(otf.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_draw_funcs_t* draw = hb_draw_funcs_create();
  const auto point = [](std::string* out, float x, float y) {
    *out += " " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
  };
  static decltype(point) put = point;
  hb_draw_funcs_set_move_to_func(
      draw,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        auto* out = static_cast<std::string*>(data);
        *out += " M";
        put(out, x, y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_line_to_func(
      draw,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        auto* out = static_cast<std::string*>(data);
        *out += " L";
        put(out, x, y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_cubic_to_func(
      draw,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x1, float y1, float x2, float y2,
         float x, float y, void*) {
        auto* out = static_cast<std::string*>(data);
        *out += " C";
        put(out, x1, y1);
        put(out, x2, y2);
        put(out, x, y);
      },
      nullptr, nullptr);
  hb_draw_funcs_set_close_path_func(
      draw,
      [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
        *static_cast<std::string*>(data) += " Z";
      },
      nullptr, nullptr);
  std::string out;
  hb_codepoint_t gid = 0;
  if (hb_font_get_glyph_from_name(font, name.data(), static_cast<int>(name.size()), &gid)) {
    hb_font_get_glyph_shape(font, gid, draw, &out);
  } else {
    out = " no glyph " + name;
  }
  hb_draw_funcs_destroy(draw);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out.empty() ? out : out.substr(1);
}

// `font` converted with the glyphs `glyphs`; empty with `problem` set where it is refused.
std::string convert(const Font& font, const std::set<std::string>& glyphs, std::string* problem,
                    const Type1ToCffLimits& limits = {}) {
  size_t length1 = 0;
  const std::string program = make_program(font, &length1);
  Type1Font read;
  std::string why;
  EXPECT_TRUE(read.read(program, length1, &why)) << why;
  std::string cff;
  if (!type1_to_cff(read, glyphs, cff, problem, limits)) return {};
  return cff;
}

Font base_font() {
  Font font;
  font.subrs = kFirstFour;
  font.glyphs = {
      {".notdef", kHsbw + kEnd},
      {"A", hsbw(30, 500) + rmoveto(0, 0) + rlineto(100, 0) + rlineto(0, 100) + kClose + kEnd},
      {"acute", hsbw(20, 300) + rmoveto(0, 0) + rlineto(50, 0) + rlineto(0, 50) + kClose + kEnd}};
  return font;
}

TEST(Type1ToCff, FlexBecomesItsTwoCurves) {
  Font font = base_font();
  // From (110, 0): the reference point, then the six points of the two curves, by
  // rmoveto each, then flex height 50 and the end point (210, 0).
  std::string flex = call(1) + rmoveto(50, 20) + call(2);
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{
           {-40, 0}, {20, 10}, {20, 0}, {20, 0}, {20, -10}, {10, -20}}) {
    flex += rmoveto(dx, dy) + call(2);
  }
  flex += num(50) + num(210) + num(0) + call(0);
  font.glyphs.emplace_back(
      "f", hsbw(10, 500) + rmoveto(100, 0) + flex + rlineto(-100, 0) + kClose + kEnd);
  std::string problem;
  const std::string cff = convert(font, {"f"}, &problem);
  ASSERT_FALSE(cff.empty()) << problem;
  EXPECT_EQ(outline(cff, "f", 2), "M 110 0 C 120 20 140 30 160 30 C 180 30 200 20 210 0 L 110 0 Z");
}

TEST(Type1ToCff, HintReplacementGlyphKeepsItsOutline) {
  Font font = base_font();
  // Subroutine 4 holds the hints that replace the first ones: 4 1 3 callothersubr pop
  // callsubr, here through subroutine 3.
  font.subrs.push_back(num(0) + num(40) + op(1) + kReturn);
  font.glyphs.emplace_back("h", hsbw(0, 400) + num(0) + num(20) + op(1) + num(0) + num(30) + op(3) +
                                    rmoveto(0, 0) + rlineto(30, 0) + num(4) + call(3) +
                                    rlineto(0, 40) + kClose + kEnd);
  std::string problem;
  const std::string cff = convert(font, {"h"}, &problem);
  ASSERT_FALSE(cff.empty()) << problem;
  EXPECT_EQ(outline(cff, "h", 2), "M 0 0 L 30 0 L 30 40 L 0 0 Z");
}

TEST(Type1ToCff, SeacBecomesEndcharsAccentFormWithBaseAndAccent) {
  Font font = base_font();
  // asb 20, adx 100, ady 200, A (65) and acute (194): the accent's origin at 30 + 100 - 20.
  font.glyphs.emplace_back(
      "Aacute", hsbw(30, 500) + num(20) + num(100) + num(200) + num(65) + num(194) + esc(6));
  std::string problem;
  const std::string cff = convert(font, {"Aacute"}, &problem);
  ASSERT_FALSE(cff.empty()) << problem;
  EXPECT_EQ(outline(cff, "A", 4), "M 30 0 L 130 0 L 130 100 L 30 0 Z");
  EXPECT_EQ(outline(cff, "acute", 4), "M 20 0 L 70 0 L 70 50 L 20 0 Z");
  EXPECT_EQ(outline(cff, "Aacute", 4),
            "M 30 0 L 130 0 L 130 100 L 30 0 Z "
            "M 130 200 L 180 200 L 180 250 L 130 200 Z");
}

TEST(Type1ToCff, OnlyTheGlyphsAskedForDivAndTheSideBearing) {
  Font font = base_font();
  // 3000 100 div: 30, the side bearing the first moveto starts from.
  font.glyphs.emplace_back("d", num(1000) + num(100) + esc(12) + num(500) + op(13) + rmoveto(5, 5) +
                                    rlineto(10, 0) + rlineto(0, 10) + kClose + kEnd);
  std::string problem;
  const std::string cff = convert(font, {"d"}, &problem);
  ASSERT_FALSE(cff.empty()) << problem;
  EXPECT_EQ(outline(cff, "d", 2), "M 15 5 L 25 5 L 25 15 L 15 5 Z");
  EXPECT_EQ(outline(cff, "A", 2), "no glyph A");
  std::set<unsigned> gids;
  ASSERT_TRUE(daverova::fonts::cff_glyphs_for_names(cff, {".notdef", "d"}, gids));
  EXPECT_EQ(gids, (std::set<unsigned>{0, 1}));
}

TEST(Type1ToCff, TheProgramsOwnEncodingMapsTheSameCodes) {
  Font font = base_font();
  font.encoding =
      "256 array 0 1 255 {1 index exch /.notdef put} for dup 97 /acute put dup 65 /A put "
      "readonly";
  std::string problem;
  const std::string cff = convert(font, {"A", "acute"}, &problem);
  ASSERT_FALSE(cff.empty()) << problem;
  std::set<unsigned> a;
  std::set<unsigned> acute;
  ASSERT_TRUE(daverova::fonts::cff_glyphs_for_names(cff, {"A"}, a));
  ASSERT_TRUE(daverova::fonts::cff_glyphs_for_names(cff, {"acute"}, acute));
  std::set<unsigned> by_code;
  ASSERT_TRUE(daverova::fonts::cff_glyphs_for_codes(cff, {65}, by_code));
  EXPECT_EQ(by_code, a);
  by_code.clear();
  ASSERT_TRUE(daverova::fonts::cff_glyphs_for_codes(cff, {97}, by_code));
  EXPECT_EQ(by_code, acute);
}

TEST(Type1ToCff, RefusesWhatType2CannotSayOrWhatIsDamaged) {
  struct Case {
    const char* what;
    std::string glyph;
    const char* problem;
  };
  const Case cases[] = {
      {"an other subroutine past the four", kHsbw + num(0) + num(12) + esc(16) + kEnd,
       "an other subroutine that only PostScript knows in glyph x"},
      {"a vertical advance", num(0) + num(0) + num(500) + num(100) + esc(7) + kEnd,
       "a glyph with a vertical advance in glyph x"},
      {"a reserved operator", kHsbw + op(2) + kEnd, "an unknown charstring operator in glyph x"},
      {"a subroutine that is not there", kHsbw + call(40) + kEnd,
       "a damaged charstring in glyph x"},
      {"no endchar", kHsbw + rmoveto(1, 1), "a glyph procedure does not end in glyph x"},
      {"a line before hsbw", rlineto(1, 1) + kHsbw + kEnd, "a damaged charstring in glyph x"},
      {"a flex that does not end", kHsbw + call(1) + rmoveto(1, 1) + call(2) + kEnd,
       "a damaged charstring in glyph x"},
      {"a seac of a glyph the program lacks",
       kHsbw + num(0) + num(0) + num(0) + num(66) + num(194) + esc(6),
       "glyph x is built of a glyph it lacks"},
      {"a subroutine that calls itself", kHsbw + call(4) + kEnd,
       "its charstrings go beyond the limits in glyph x"},
  };
  for (const Case& c : cases) {
    Font font = base_font();
    font.subrs.push_back(call(4) + kReturn);
    font.glyphs.emplace_back("x", c.glyph);
    std::string problem;
    EXPECT_TRUE(convert(font, {"x"}, &problem).empty()) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
}

// The conversions of one program kept for page after page: the same bytes, the same
// refusals, the same bounds as converting each page's glyphs anew.

Type1Font read_font(const Font& font) {
  size_t length1 = 0;
  const std::string program = make_program(font, &length1);
  Type1Font read;
  std::string why;
  EXPECT_TRUE(read.read(program, length1, &why)) << why;
  return read;
}

// The base font with glyphs b0 to b5 (squares of different widths) and x, a damaged one.
Font cached_font() {
  Font font = base_font();
  for (int k = 0; k < 6; ++k) {
    font.glyphs.emplace_back("b" + std::to_string(k), hsbw(10, 400 + 10 * k) + rmoveto(0, 0) +
                                                          rlineto(50 + k, 0) + rlineto(0, 50) +
                                                          kClose + kEnd);
  }
  font.glyphs.emplace_back("x", kHsbw + call(40) + kEnd);
  return font;
}

// `glyphs` converted anew: the bytes, or the reason it is refused after "refused: ".
std::string fresh(const Type1Font& font, const std::set<std::string>& glyphs,
                  const Type1ToCffLimits& limits = {}) {
  std::string cff;
  std::string problem;
  if (!type1_to_cff(font, glyphs, cff, &problem, limits)) return "refused: " + problem;
  return cff;
}

// The same from `cache`.
std::string cached(Type1ToCff& cache, const std::set<std::string>& glyphs) {
  std::string cff;
  std::string problem;
  if (!cache.convert(glyphs, cff, &problem)) return "refused: " + problem;
  return cff;
}

const std::vector<std::set<std::string>> kPages = {
    {"b0", "b1", "A"}, {"b1", "b2"},         {"Aacute", "b0", "b3", "b4"}, {"b5"},
    {"b0", "b1", "A"}, {"acute", "b2", "b5"}};

TEST(Type1ToCffCache, GlyphsConvertedOnceGiveTheBytesOfEachPageConvertedAnew) {
  Font font = cached_font();
  font.glyphs.emplace_back(
      "Aacute", hsbw(30, 500) + num(20) + num(100) + num(200) + num(65) + num(194) + esc(6));
  const Type1Font read = read_font(font);
  Type1ToCff cache(read);
  std::set<std::string> all;
  for (const std::set<std::string>& page : kPages) {
    const std::string cff = cached(cache, page);
    EXPECT_EQ(cff.rfind("refused", 0), std::string::npos) << cff;
    EXPECT_EQ(cff, fresh(read, page));
    all.insert(page.begin(), page.end());
  }
  // Each glyph once: those asked for, .notdef, and A and acute through Aacute.
  all.insert({".notdef", "A", "acute"});
  EXPECT_EQ(cache.conversions(), all.size());
  EXPECT_GT(cache.bytes(), 0u);
}

TEST(Type1ToCffCache, ThreadsSharingTheGlyphsGetTheBytesOfOneThread) {
  const Type1Font read = read_font(cached_font());
  std::vector<std::string> alone;
  for (const std::set<std::string>& page : kPages) alone.push_back(fresh(read, page));
  Type1ToCff cache(read);
  std::vector<std::vector<std::string>> got(6, std::vector<std::string>(kPages.size()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&cache, &got, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t k = 0; k < kPages.size(); ++k) {
          // Each thread in its own order.
          const size_t page = (k + t) % kPages.size();
          got[t][page] = cached(cache, kPages[page]);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < got.size(); ++t) {
    for (size_t k = 0; k < kPages.size(); ++k) EXPECT_EQ(got[t][k], alone[k]) << t << " " << k;
  }
  // A glyph two threads converted at once is kept once: at most one conversion per glyph
  // and thread, far fewer than one per page.
  EXPECT_LE(cache.conversions(), 9u * got.size());
}

TEST(Type1ToCffCache, ADamagedGlyphIsRefusedOnEveryPageThatShowsIt) {
  const Type1Font read = read_font(cached_font());
  Type1ToCff cache(read);
  EXPECT_EQ(cached(cache, {"b0", "A"}), fresh(read, {"b0", "A"}));
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(cached(cache, {"A", "x"}), "refused: a damaged charstring in glyph x");
    EXPECT_EQ(cached(cache, {"x"}), fresh(read, {"x"}));
  }
  // Its neighbours still convert, from the glyphs kept.
  const size_t before = cache.conversions();
  EXPECT_EQ(cached(cache, {"b0", "A"}), fresh(read, {"b0", "A"}));
  EXPECT_EQ(cache.conversions(), before);
  EXPECT_EQ(before, 4u);  // .notdef, b0, A, x
}

TEST(Type1ToCffCache, TheBoundOnCharstringBytesHoldsForThePageTogether) {
  const Type1Font read = read_font(cached_font());
  // Enough for each glyph alone and for two, not for four together.
  Type1ToCffLimits limits;
  limits.max_steps = 30;
  const std::string together = fresh(read, {"b0", "b1", "b2"}, limits);
  ASSERT_EQ(together.rfind("refused: its charstrings go beyond the limits in glyph ", 0), 0u)
      << together;
  Type1ToCff cache(read, limits);
  for (const char* glyph : {"b0", "b1", "b2"}) {
    EXPECT_EQ(cached(cache, {glyph}), fresh(read, {glyph}, limits)) << glyph;
    EXPECT_EQ(cached(cache, {glyph}).rfind("refused", 0), std::string::npos) << glyph;
  }
  EXPECT_EQ(cached(cache, {"b0", "b1", "b2"}), together);
}

TEST(Type1ToCffCache, TheGlyphsKeptStayWithinTheirBudgetAndGiveItBack) {
  const Font font = cached_font();
  const Type1Font read = read_font(font);
  std::set<std::string> has;
  for (const auto& glyph : font.glyphs) has.insert(glyph.first);
  struct Case {
    const char* what;
    size_t budget;
  };
  const Case cases[] = {{"none", 0}, {"a few glyphs", 700}, {"all", 1u << 20}};
  for (const Case& c : cases) {
    CacheBudget budget(c.budget);
    {
      Type1ToCff cache(read, {}, &budget);
      size_t asked = 0;
      for (const std::set<std::string>& page : kPages) {
        EXPECT_EQ(cached(cache, page), fresh(read, page)) << c.what;
        asked += 1;  // .notdef
        for (const std::string& glyph : page) asked += has.count(glyph);
      }
      EXPECT_LE(budget.used(), c.budget) << c.what;
      EXPECT_EQ(budget.used(), cache.bytes()) << c.what;
      if (c.budget == 0) {
        // Nothing kept: every glyph of every page converted again.
        EXPECT_EQ(cache.bytes(), 0u);
        EXPECT_EQ(cache.conversions(), asked);
      } else {
        EXPECT_GT(cache.bytes(), 0u) << c.what;
        EXPECT_LT(cache.conversions(), asked) << c.what;
      }
    }
    EXPECT_EQ(budget.used(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace daverova_test
