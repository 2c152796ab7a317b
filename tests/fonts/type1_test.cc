// Type 1 font programs cut to some glyphs, on small programs made here: which glyphs and
// subroutines stay, how the kept subroutines are numbered anew, and what is refused.
#include "fonts/type1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "type1_programs.h"

namespace daverova_test {
namespace {

using daverova::fonts::cut_type1;
using daverova::fonts::Type1Limits;
using daverova::fonts::Type1Program;

// What a cut program holds, read back independently of the cutter.
struct Contents {
  std::vector<std::string> subrs;             // plain, without the lenIV bytes
  std::map<std::string, std::string> glyphs;  // name -> plain
};

Contents read_back(const Type1Program& program) {
  Contents out;
  const std::string text = crypt(program.encrypted, 55665, false).substr(4);
  const auto entry = [&](size_t at, size_t* end) {
    // at: the length digits. "LEN RD " then the bytes.
    const size_t space = text.find(' ', at);
    const size_t length = std::stoul(text.substr(at, space - at));
    const size_t data = text.find(' ', space + 1) + 1;
    *end = data + length;
    return crypt(text.substr(data, length), 4330, false).substr(4);
  };
  size_t at = text.find("/Subrs ");
  const size_t count = std::stoul(text.substr(at + 7));
  for (size_t i = 0; i < count; ++i) {
    at = text.find("dup ", at);
    const size_t number_end = text.find(' ', at + 4);
    EXPECT_EQ(std::stoul(text.substr(at + 4, number_end - at - 4)), i);
    size_t end = 0;
    out.subrs.push_back(entry(number_end + 1, &end));
    at = end;
  }
  at = text.find("dict dup begin\n", at) + 15;
  while (text[at] == '/') {
    const size_t space = text.find(' ', at);
    const std::string name = text.substr(at + 1, space - at - 1);
    size_t end = 0;
    out.glyphs[name] = entry(space + 1, &end);
    at = text.find_first_not_of(" ND\n", end);
  }
  return out;
}

std::set<std::string> names(const Contents& contents) {
  std::set<std::string> out;
  for (const auto& [name, plain] : contents.glyphs) out.insert(name);
  return out;
}

// Flex and hint replacement use subroutines 0 to 3 by convention.
const std::vector<std::string> kFirstFour = {num(3) + num(0) + esc(16) + kReturn,
                                             num(0) + num(1) + esc(16) + kReturn,
                                             num(0) + num(2) + esc(16) + kReturn, kReturn};

Font sample_font() {
  Font font;
  font.subrs = kFirstFour;
  font.subrs.push_back(num(10) + num(0) + op(5) + kReturn);            // 4: b's
  font.subrs.push_back(num(20) + num(0) + op(5) + call(7) + kReturn);  // 5: a's, calls 7
  font.subrs.push_back(num(30) + num(0) + op(5) + kReturn);            // 6: hint replacement
  font.subrs.push_back(num(40) + num(0) + op(5) + kReturn);            // 7
  font.glyphs = {
      {".notdef", kHsbw + kEnd},
      {"a", kHsbw + call(5) + kEnd},
      {"b", kHsbw + call(4) + kEnd},
      // hint replacement: subr# 1 3 callothersubr pop callsubr
      {"c", kHsbw + num(6) + num(1) + num(3) + esc(16) + esc(17) + op(10) + kEnd},
      {"A", kHsbw + num(50) + num(0) + op(5) + kEnd},
      {"acute", kHsbw + num(60) + num(0) + op(5) + kEnd},
      // seac: asb adx ady bchar achar (65 A, 194 acute in StandardEncoding)
      {"Aacute",
       num(0) + num(500) + op(13) + num(0) + num(0) + num(0) + num(65) + num(194) + esc(6)},
  };
  return font;
}

TEST(Type1Cut, KeepsTheGlyphsAskedForAndNotdefOnly) {
  size_t length1 = 0;
  const std::string program = make_program(sample_font(), &length1);
  Type1Program cut;
  std::string problem;
  ASSERT_TRUE(cut_type1(program, length1, {"b"}, cut, &problem)) << problem;
  const Contents contents = read_back(cut);
  EXPECT_EQ(names(contents), (std::set<std::string>{".notdef", "b"}));
  EXPECT_EQ(contents.glyphs.at("b"), kHsbw + call(4) + kEnd);
  EXPECT_EQ(cut.clear, program.substr(0, length1));
  EXPECT_EQ(cut.trailer.find("cleartomark"), cut.trailer.size() - 12);
}

TEST(Type1Cut, SubroutinesCalledAreKeptAndNumberedAnew) {
  size_t length1 = 0;
  const std::string program = make_program(sample_font(), &length1);
  Type1Program cut;
  std::string problem;
  ASSERT_TRUE(cut_type1(program, length1, {"a"}, cut, &problem)) << problem;
  const Contents contents = read_back(cut);
  // 0-3, then old 5 as 4 and old 7 as 5.
  ASSERT_EQ(contents.subrs.size(), 6u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(contents.subrs[i], kFirstFour[i]);
  EXPECT_EQ(contents.glyphs.at("a"), kHsbw + call(4) + kEnd);
  EXPECT_EQ(contents.subrs[4], num(20) + num(0) + op(5) + call(5) + kReturn);
  EXPECT_EQ(contents.subrs[5], num(40) + num(0) + op(5) + kReturn);
}

TEST(Type1Cut, HintReplacementSubroutineFollowsThroughPop) {
  size_t length1 = 0;
  const std::string program = make_program(sample_font(), &length1);
  Type1Program cut;
  std::string problem;
  ASSERT_TRUE(cut_type1(program, length1, {"c"}, cut, &problem)) << problem;
  const Contents contents = read_back(cut);
  ASSERT_EQ(contents.subrs.size(), 5u);
  EXPECT_EQ(contents.subrs[4], num(30) + num(0) + op(5) + kReturn);
  EXPECT_EQ(contents.glyphs.at("c"),
            kHsbw + num(4) + num(1) + num(3) + esc(16) + esc(17) + op(10) + kEnd);
}

TEST(Type1Cut, SeacKeepsItsBaseAndAccent) {
  size_t length1 = 0;
  const std::string program = make_program(sample_font(), &length1);
  Type1Program cut;
  std::string problem;
  ASSERT_TRUE(cut_type1(program, length1, {"Aacute"}, cut, &problem)) << problem;
  EXPECT_EQ(names(read_back(cut)), (std::set<std::string>{".notdef", "A", "Aacute", "acute"}));
}

TEST(Type1Cut, ComputedSubroutineNumbersKeepTheNumbering) {
  Font font = sample_font();
  // 10 2 div callsubr: subroutine 5, by a number no literal gives.
  font.glyphs.push_back({"d", kHsbw + num(10) + num(2) + esc(12) + op(10) + kEnd});
  size_t length1 = 0;
  const std::string program = make_program(font, &length1);
  Type1Program cut;
  std::string problem;
  ASSERT_TRUE(cut_type1(program, length1, {"d"}, cut, &problem)) << problem;
  const Contents contents = read_back(cut);
  ASSERT_EQ(contents.subrs.size(), 8u);
  EXPECT_EQ(contents.subrs[5], font.subrs[5]);
  EXPECT_EQ(contents.subrs[7], font.subrs[7]);
  EXPECT_EQ(contents.subrs[4], kReturn);  // not called: a bare return
  EXPECT_EQ(contents.subrs[6], kReturn);
}

TEST(Type1Cut, HexadecimalEncryptedPartAndUnknownCleartextLength) {
  Font font = sample_font();
  font.hex = true;
  size_t length1 = 0;
  const std::string program = make_program(font, &length1);
  Type1Program cut;
  std::string problem;
  ASSERT_TRUE(cut_type1(program, 0, {"b"}, cut, &problem)) << problem;
  EXPECT_EQ(cut.clear, program.substr(0, length1));
  EXPECT_EQ(names(read_back(cut)), (std::set<std::string>{".notdef", "b"}));
}

// A font whose glyphs all together are more than four times a cut's bound of charstring
// bytes, so that a cut with that bound walks its glyphs itself; one with the default bound
// puts together what walking each glyph ahead found. Both must give the same bytes.
TEST(Type1Cut, GlyphsWalkedAheadCutAsGlyphsWalkedAtTheCut) {
  Font font = sample_font();
  // Subroutine 8 takes a literal as data that subroutine 9 gives to callsubr: a glyph that
  // calls 9 through 8 keeps the numbering only when the two walks are put together right.
  font.subrs.push_back(num(4) + kReturn);  // 8: leaves 4 on the stack
  font.subrs.push_back(op(10) + kReturn);  // 9: calls what lies there
  font.glyphs.emplace_back("e", kHsbw + call(8) + call(9) + kEnd);
  font.glyphs.emplace_back("f", kHsbw + call(8) + num(0) + op(5) + kEnd);  // 4 as data
  font.glyphs.emplace_back("h", kHsbw + call(8) + call(9) + call(8) + num(0) + op(5) + kEnd);
  for (int k = 0; k < 200; ++k) font.glyphs.emplace_back("g" + std::to_string(k), kHsbw + kEnd);
  size_t length1 = 0;
  const std::string program = make_program(font, &length1);
  Type1Limits narrow;
  narrow.max_steps = 300;  // the glyphs take some 1,900 bytes; a cut below takes less than 200
  const std::vector<std::set<std::string>> cuts = {
      {"a"},           {"b", "c"}, {"Aacute"}, {"a", "b", "c", "Aacute", "g7"}, {"e"}, {"e", "f"},
      {"b", "e", "f"}, {"h"},      {"missing"}};
  for (const std::set<std::string>& glyphs : cuts) {
    Type1Program ahead;
    Type1Program now;
    std::string problem;
    ASSERT_TRUE(cut_type1(program, length1, glyphs, ahead, &problem)) << problem;
    ASSERT_TRUE(cut_type1(program, length1, glyphs, now, &problem, narrow)) << problem;
    EXPECT_EQ(ahead.encrypted, now.encrypted) << *glyphs.begin();
    EXPECT_EQ(names(read_back(ahead)), names(read_back(now))) << *glyphs.begin();
  }
  // The bound holds for the glyphs put together as for those walked at the cut: the small
  // font's glyphs all together (about 100 bytes) are walked ahead within four times 40.
  const std::string small = make_program(sample_font(), &length1);
  Type1Limits tight;
  tight.max_steps = 40;
  for (const std::string* font : {&small, &program}) {
    Type1Program cut;
    std::string problem;
    EXPECT_FALSE(cut_type1(*font, length1, {"a", "b", "c"}, cut, &problem, tight));
    EXPECT_TRUE(cut_type1(*font, length1, {"b"}, cut, &problem, tight)) << problem;
  }
}

struct Refusal {
  const char* what;
  std::string program;
  Type1Limits limits;
};

TEST(Type1Cut, RefusesWhatItCannotReadOrWhatGoesBeyondItsBounds) {
  size_t length1 = 0;
  const std::string good = make_program(sample_font(), &length1);
  Font looping = sample_font();
  looping.subrs[4] = call(4) + kReturn;  // calls itself
  size_t ignored = 0;
  Type1Limits small;
  small.max_bytes = good.size() - 1;
  Type1Limits few;
  few.max_entries = 3;
  const std::vector<Refusal> cases = {
      {"no eexec", good.substr(0, length1 - 20), {}},
      {"cut short", good.substr(0, length1 + (good.size() - length1) / 2), {}},
      {"garbage after eexec", good.substr(0, length1) + std::string(3000, 'x'), {}},
      {"a subroutine that calls itself", make_program(looping, &ignored), {}},
      {"larger than the bound", good, small},
      {"more glyphs than the bound", good, few},
  };
  for (const Refusal& row : cases) {
    Type1Program cut;
    std::string problem;
    // "b" calls subroutine 4, which loops in one row.
    EXPECT_FALSE(cut_type1(row.program, 0, {"b"}, cut, &problem, row.limits)) << row.what;
    EXPECT_FALSE(problem.empty()) << row.what;
  }
}

}  // namespace
}  // namespace daverova_test
