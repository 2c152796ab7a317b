// The CMaps that Type0 fonts embed as their /Encoding: how shown bytes split into codes of
// one to four bytes and which CID each code selects, the CMaps refused (then the font stays
// whole), and a page that shows text with such a font.
#include "fonts/embedded_cmap.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

#include "fonts/glyph_use.h"

namespace daverova_test {
namespace {

using daverova::fonts::add_cids;
using daverova::fonts::EmbeddedCMap;
using daverova::fonts::read_embedded_cmap;

// One byte for 00-7F, two for 8000-FFFF: the kind of mixed code space that CJK CMaps have.
const char kMixed[] =
    "%!PS-Adobe-3.0 Resource-CMap\n"
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Test) /Supplement 0 >> def\n"
    "/CMapName /Test-H def /CMapType 1 def\n"
    "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
    "1 beginnotdefrange <00> <1F> 1 endnotdefrange\n"
    "2 begincidrange <20> <7E> 100 <8140> <817F> 633 endcidrange\n"
    "1 begincidchar <8180> 7000 endcidchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

TEST(EmbeddedCMap, CodesOfEachLengthSelectTheirCids) {
  EmbeddedCMap cmap;
  std::string why;
  ASSERT_TRUE(read_embedded_cmap(kMixed, cmap, &why)) << why;
  struct Case {
    const char* what;
    std::string bytes;
    std::set<unsigned> cids;  // besides the notdef range's CID 1
  };
  const Case cases[] = {
      {"one-byte codes", "AB", {100 + 0x21, 100 + 0x22}},
      {"a two-byte code in a range", "\x81\x41", {633 + 1}},
      {"a two-byte code of its own", "\x81\x80", {7000}},
      {"both lengths mixed", "A\x81\x40Z", {100 + 0x21, 633, 100 + 0x3a}},
      {"a code no range maps", "\x90\x90", {0}},
      {"a byte in no code space takes the shortest length", std::string("\x80", 1), {0}},
      {"a two-byte code cut short", std::string("A\x81", 2), {100 + 0x21, 0}},
      {"nothing shown", "", {}},
  };
  for (const Case& c : cases) {
    std::set<unsigned> cids;
    add_cids(cmap, c.bytes, cids);
    std::set<unsigned> expected = c.cids;
    expected.insert(1);
    EXPECT_EQ(cids, expected) << c.what;
  }
}

TEST(EmbeddedCMap, WhatCannotBeReadWholeIsRefused) {
  const std::string head = "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  struct Case {
    const char* what;
    std::string text;
    std::string why;
  };
  std::string many = head + "beginnotdefchar\n";
  for (int i = 0; i < 70000; ++i) many += "<0001> 5\n";
  const Case cases[] = {
      {"built on another CMap", "/UniJIS-UCS2-H usecmap\n" + head, "the CMap builds on another"},
      {"no code space", "1 begincidrange <00> <FF> 0 endcidrange", "the CMap has no code space"},
      {"overlapping ranges", head + "2 begincidrange <0000> <00FF> 0 <0080> <0100> 500 endcidrange",
       "the CMap's ranges overlap"},
      {"a range past the last CID", head + "1 begincidrange <0000> <FFFF> 10 endcidrange",
       "the CMap is damaged"},
      {"a range backwards", head + "1 begincidrange <0010> <0001> 10 endcidrange",
       "the CMap is damaged"},
      {"a code of five bytes", head + "1 begincidchar <0000000000> 3 endcidchar",
       "the CMap is damaged"},
      {"a CID that is no number", head + "1 begincidchar <0001> /x endcidchar",
       "the CMap is damaged"},
      {"a range of two lengths", head + "1 begincidrange <00> <0100> 3 endcidrange",
       "the CMap is damaged"},
      {"an operator in the middle of an entry", head + "1 begincidrange <0000> def <0001> 3",
       "the CMap is damaged"},
      {"too many entries", many, "the CMap has too many entries"},
  };
  for (const Case& c : cases) {
    EmbeddedCMap cmap;
    std::string why;
    EXPECT_FALSE(read_embedded_cmap(c.text, cmap, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

// A page's Type0 font with an embedded CMap: the CIDs of the codes it shows are its glyphs;
// with a CMap that cannot be read, or one given by a name other than Identity, the font is
// kept whole.
TEST(EmbeddedCMap, APageShowsTheCidsOfItsCodes) {
  struct Case {
    const char* what;
    std::string cmap;  // empty: a predefined CMap's name
    bool whole;
    std::set<unsigned> cids;
  };
  const Case cases[] = {
      {"an embedded CMap", kMixed, false, {1, 100 + 0x21, 7000}},
      {"one that cannot be read", "/Other usecmap", true, {}},
      {"a predefined one", "", true, {}},
  };
  for (const Case& c : cases) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /Test >>"));
    if (c.cmap.empty()) {
      font.replaceKey("/Encoding", QPDFObjectHandle::newName("/90ms-RKSJ-H"));
    } else {
      font.replaceKey("/Encoding", QPDFObjectHandle::newStream(&pdf, c.cmap));
    }
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/C", font);
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&pdf, "BT /C 12 Tf (A) Tj [<8180> 10 (A)] TJ ET"));
    pdf.addPage(page, false);
    const daverova::fonts::GlyphUse use = daverova::fonts::find_glyph_use(page);
    ASSERT_EQ(use.fonts.count(font.getObjGen()), 1U) << c.what;
    const daverova::fonts::FontUse& shown = use.fonts.at(font.getObjGen());
    EXPECT_EQ(shown.whole, c.whole) << c.what;
    if (!c.whole) {
      EXPECT_EQ(shown.codes, c.cids) << c.what;
    }
  }
}

}  // namespace
}  // namespace daverova_test
