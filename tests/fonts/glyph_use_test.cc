// Which codes a page shows with which font, on pages made in memory: the current font
// through Tf, gs and q/Q, the strings of Tj, TJ, ' and ", forms, annotation appearances,
// inline images, and the bound on what a content stream may decode to.
#include "fonts/glyph_use.h"

#include <gtest/gtest.h>

#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <string>
#include <vector>

namespace daverova_test {
namespace {

using daverova::fonts::find_glyph_use;
using daverova::fonts::GlyphUse;

// A page with fonts /F1 and /F2, /GS1 selecting /F2, the form /Fm1 without resources of its
// own, and `annotation` as the content of an appearance stream with /F2 as its /FA font.
struct Page {
  QPDF pdf;
  QPDFObjectHandle page;
  QPDFObjectHandle f1;
  QPDFObjectHandle f2;

  Page(const std::string& content, const std::string& form, const std::string& annotation) {
    pdf.emptyPDF();
    f1 = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 >>"));
    f2 = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", f1);
    fonts.replaceKey("/F2", f2);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Font", QPDFObjectHandle::newArray({f2, QPDFObjectHandle::newInteger(12)}));
    resources.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/ExtGState").replaceKey("/GS1", state);
    QPDFObjectHandle fm = QPDFObjectHandle::newStream(&pdf, form);
    fm.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    resources.replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
    resources.getKey("/XObject").replaceKey("/Fm1", fm);
    page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFObjectHandle appearance = QPDFObjectHandle::newStream(&pdf, annotation);
    QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle own_fonts = QPDFObjectHandle::newDictionary();
    own_fonts.replaceKey("/FA", f2);
    own.replaceKey("/Font", own_fonts);
    appearance.getDict().replaceKey("/Resources", own);
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", appearance);
    QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget >>");
    annot.replaceKey("/AP", ap);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({annot}));
    pdf.addPage(page, false);
  }

  static std::set<unsigned> shown(const GlyphUse& use, QPDFObjectHandle font) {
    const auto found = use.fonts.find(font.getObjGen());
    return found == use.fonts.end() ? std::set<unsigned>{} : found->second.codes;
  }
};

std::set<unsigned> codes(const std::string& text) {
  std::set<unsigned> out;
  for (const char c : text) out.insert(static_cast<unsigned char>(c));
  return out;
}

struct Case {
  const char* what;
  std::string content;
  std::string form;
  std::string annotation;
  std::string f1;  // the codes shown with /F1
  std::string f2;  // and with /F2
};

TEST(GlyphUse, FollowsTheCurrentFontThroughEveryWayOfShowingText) {
  const std::vector<Case> cases = {
      {"Tf, and q/Q restore the font",
       "BT /F1 12 Tf (ab) Tj ET q BT /F2 10 Tf (c) Tj ET Q BT (d) Tj ET", "", "", "abd", "c"},
      {"gs sets the font", "BT /F1 1 Tf (a) Tj ET /GS1 gs BT (x) Tj ET", "", "", "a", "x"},
      {"TJ, ' and \"", "BT /F1 1 Tf [(a) -250 (b)] TJ (c) ' 1 2 (d) \" ET", "", "", "abcd", ""},
      {"a form shows with the font current where it is shown", "BT /F2 1 Tf ET /Fm1 Do",
       "BT (z) Tj ET", "", "", "z"},
      {"an annotation's appearance, with its own resources", "", "", "BT /FA 1 Tf (w) Tj ET", "",
       "w"},
      {"an inline image's data is no text",
       "BI /W 1 /H 1 /BPC 8 /CS /G ID (q) Tj EI BT /F1 1 Tf (k) Tj ET", "", "", "k", ""},
  };
  for (const Case& row : cases) {
    Page page(row.content, row.form, row.annotation);
    const GlyphUse use = find_glyph_use(page.page);
    EXPECT_TRUE(use.complete) << row.what << ": " << use.problem;
    EXPECT_EQ(page.shown(use, page.f1), codes(row.f1)) << row.what;
    EXPECT_EQ(page.shown(use, page.f2), codes(row.f2)) << row.what;
  }
}

// A content stream that expands a hundredfold and more is not decoded to its end: the walk
// stops, and the page's fonts are then kept whole.
TEST(GlyphUse, ContentThatExpandsTooMuchStopsTheWalk) {
  Page page("", "", "");
  const std::string spaces(8u << 20, ' ');
  page.page.getKey("/Contents")
      .replaceStreamData(spaces + "BT /F1 1 Tf (a) Tj ET", QPDFObjectHandle::newNull(),
                         QPDFObjectHandle::newNull());
  // Written compressed, and read back: 8 MB from some 8 KB.
  QPDFWriter writer(page.pdf);
  writer.setOutputMemory();
  writer.setCompressStreams(true);
  writer.write();
  const std::shared_ptr<Buffer> file = writer.getBufferSharedPointer();
  QPDF again;
  again.setSuppressWarnings(true);
  again.processMemoryFile("bomb", reinterpret_cast<const char*>(file->getBuffer()),
                          file->getSize());
  const GlyphUse use = find_glyph_use(again.getAllPages().at(0));
  EXPECT_FALSE(use.complete);
  EXPECT_EQ(use.problem, "a content stream is too large");
}

}  // namespace
}  // namespace daverova_test
