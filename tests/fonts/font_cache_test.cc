// The font programs read once and shared by the cuts of every page and thread: a page cut
// from programs that other pages and threads read before is the same as one cut from
// programs read for it alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <thread>
#include <vector>

#include "fonts/cut_fonts.h"

namespace daverova_test {
namespace {

// Page `index` of `path` alone in a document of its own, changed by `change`, its fonts
// cut; the file's bytes.
std::string cut_page(const std::string& path, size_t index,
                     const std::function<void(QPDF&)>& change = {}) {
  QPDF source;
  source.processFile(path.c_str());
  QPDF single;
  single.emptyPDF();
  QPDFPageDocumentHelper pages(single);
  pages.addPage(QPDFPageDocumentHelper(source).getAllPages().at(index), false);
  if (change) change(single);
  const daverova::fonts::PageFonts fonts =
      daverova::fonts::cut_page_fonts(single, single.getAllPages().at(0));
  EXPECT_GT(fonts.cut, 0) << index;
  QPDFWriter writer(single);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.write();
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

TEST(FontCache, PagesCutFromSharedProgramsAsFromProgramsReadForThemAlone) {
  // pdfTeX: nine Type 1 fonts over three pages, most on one page only.
  const std::string path = std::string(DAVEROVA_FONT_FIXTURES) + "/type1.pdf";
  constexpr size_t kPages = 3;
  std::vector<std::string> alone(kPages);
  for (size_t k = 0; k < kPages; ++k) {
    daverova::fonts::forget_font_programs();
    alone[k] = cut_page(path, k);
  }
  // Every page on each of four threads at once, the last page first, from the programs the
  // others read.
  daverova::fonts::forget_font_programs();
  std::vector<std::vector<std::string>> shared(4, std::vector<std::string>(kPages));
  std::vector<std::thread> threads;
  for (std::vector<std::string>& files : shared) {
    threads.emplace_back([&path, &files] {
      for (size_t k = kPages; k-- > 0;) files[k] = cut_page(path, k);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < shared.size(); ++t) {
    for (size_t k = 0; k < kPages; ++k) EXPECT_EQ(shared[t][k], alone[k]) << t << " " << k;
  }
}

// Each Type 1 program of the page stored unencoded, with the last letter of its /FontName
// replaced by `mark`: programs of the same size, cut to different bytes.
void mark_programs(QPDF& pdf, char mark) {
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isDictionary() || !object.getKey("/FontFile").isStream()) continue;
    QPDFObjectHandle program = object.getKey("/FontFile");
    std::shared_ptr<Buffer> data = program.getStreamData(qpdf_dl_generalized);
    std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    const size_t name = text.find("/FontName /") + 11;
    text[text.find(' ', name) - 1] = mark;
    program.replaceStreamData(text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  }
}

TEST(FontCache, ProgramsOfTheSameSizeAreToldApartByTheirBytes) {
  const std::string path = std::string(DAVEROVA_FONT_FIXTURES) + "/type1.pdf";
  std::vector<std::string> alone;
  for (const char mark : {'x', 'y'}) {
    daverova::fonts::forget_font_programs();
    alone.push_back(cut_page(path, 0, [mark](QPDF& pdf) { mark_programs(pdf, mark); }));
  }
  EXPECT_NE(alone[0], alone[1]);
  daverova::fonts::forget_font_programs();
  for (const char mark : {'x', 'y'}) {
    EXPECT_EQ(cut_page(path, 0, [mark](QPDF& pdf) { mark_programs(pdf, mark); }), alone[mark - 'x'])
        << mark;
  }
}

// What cutting the fonts of page `index` of `path`, alone in a document of its own, did.
daverova::fonts::PageFonts page_fonts(const std::string& path, size_t index) {
  QPDF source;
  source.processFile(path.c_str());
  QPDF single;
  single.emptyPDF();
  QPDFPageDocumentHelper pages(single);
  pages.addPage(QPDFPageDocumentHelper(source).getAllPages().at(index), false);
  return daverova::fonts::cut_page_fonts(single, single.getAllPages().at(0));
}

TEST(FontCache, APageShowingTheGlyphsOfARefusedProgramAgainHearsWhy) {
  // CMR10's glyph a cannot be converted: the program stays Type 1 on every page that shows
  // it, the second time from the refusal kept.
  const std::string path = std::string(DAVEROVA_FONT_FIXTURES) + "/damaged-charstring.pdf";
  daverova::fonts::forget_font_programs();
  const daverova::fonts::PageFonts first = page_fonts(path, 0);
  const daverova::fonts::PageFonts again = page_fonts(path, 0);
  ASSERT_EQ(first.unconverted.size(), 1u);
  EXPECT_EQ(first.unconverted[0].second, "an unknown charstring operator in glyph a");
  EXPECT_EQ(again.unconverted, first.unconverted);
  EXPECT_EQ(again.cut, first.cut);
  EXPECT_EQ(again.kept_whole, first.kept_whole);
}

}  // namespace
}  // namespace daverova_test
