// Feeds arbitrary bytes as the content streams of a page to the walk that finds the glyphs a
// page shows. The input holds up to five streams, split at each "\n%%\n": the page's content,
// a form XObject's, a tiling pattern's (both also in an annotation's appearance), the glyph
// procedure of a Type 3 font and the embedded CMap of a Type0 font. All of them share one
// resource dictionary that names the form, the pattern, a simple font, two Type0 fonts
// (Identity-H, and the embedded CMap) and the Type 3 font, so that forms and glyphs may show
// themselves. The walk must end within its bounds, record only those fonts,
// with codes each font can have, say why whenever it stops, and give the same on a second
// walk.
#include <cstddef>
#include <cstdint>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/glyph_use.h"
#include "fuzz_check.h"

namespace {

std::vector<std::string> parts_of(std::string_view input) {
  static constexpr std::string_view kSplit = "\n%%\n";
  std::vector<std::string> parts;
  while (parts.size() < 4) {
    const size_t at = input.find(kSplit);
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + kSplit.size());
  }
  parts.emplace_back(input);
  parts.resize(5);
  return parts;
}

QPDFObjectHandle dictionary(QPDF& pdf, const std::string& text) {
  return pdf.makeIndirectObject(QPDFObjectHandle::parse(text));
}

QPDFObjectHandle stream(QPDF& pdf, const std::string& data, const std::string& keys) {
  QPDFObjectHandle made = QPDFObjectHandle::newStream(&pdf, data);
  QPDFObjectHandle dict = QPDFObjectHandle::parse(keys);
  for (const std::string& key : dict.getKeys()) made.getDict().replaceKey(key, dict.getKey(key));
  return made;
}

bool same(const daverova::fonts::GlyphUse& a, const daverova::fonts::GlyphUse& b) {
  if (a.complete != b.complete || a.problem != b.problem || a.fonts.size() != b.fonts.size()) {
    return false;
  }
  for (auto ia = a.fonts.begin(), ib = b.fonts.begin(); ia != a.fonts.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.codes != ib->second.codes ||
        ia->second.whole != ib->second.whole) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<std::string> parts =
      parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.emptyPDF();
  QPDFObjectHandle resources = dictionary(pdf, "<< >>");
  QPDFObjectHandle simple = dictionary(pdf, "<< /Type /Font /Subtype /Type1 /BaseFont /Times >>");
  QPDFObjectHandle type0 =
      dictionary(pdf, "<< /Type /Font /Subtype /Type0 /BaseFont /Serif /Encoding /Identity-H >>");
  QPDFObjectHandle mapped = dictionary(pdf, "<< /Type /Font /Subtype /Type0 /BaseFont /Mapped >>");
  mapped.replaceKey("/Encoding", stream(pdf, parts[4], "<< /Type /CMap >>"));
  QPDFObjectHandle glyph = stream(pdf, parts[3], "<< >>");
  QPDFObjectHandle type3 = dictionary(
      pdf, "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [ 97 /a /b ] >> >>");
  type3.replaceKey("/CharProcs", QPDFObjectHandle::parse("<< >>"));
  type3.getKey("/CharProcs").replaceKey("/a", glyph);
  type3.getKey("/CharProcs").replaceKey("/b", stream(pdf, "(a) Tj", "<< >>"));
  type3.replaceKey("/Resources", resources);
  QPDFObjectHandle form = stream(pdf, parts[1], "<< /Type /XObject /Subtype /Form >>");
  form.getDict().replaceKey("/Resources", resources);
  QPDFObjectHandle pattern = stream(pdf, parts[2], "<< /PatternType 1 /PaintType 1 >>");
  pattern.getDict().replaceKey("/Resources", resources);
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", simple);
  fonts.replaceKey("/F0", type0);
  fonts.replaceKey("/F3", type3);
  fonts.replaceKey("/F9", mapped);
  resources.replaceKey("/Font", fonts);
  resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  resources.getKey("/XObject").replaceKey("/X", form);
  resources.replaceKey("/Pattern", QPDFObjectHandle::newDictionary());
  resources.getKey("/Pattern").replaceKey("/P", pattern);
  QPDFObjectHandle state = QPDFObjectHandle::parse("<< /Font [ null 12 ] >>");
  state.getKey("/Font").setArrayItem(0, type0);
  resources.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary());
  resources.getKey("/ExtGState").replaceKey("/G", state);

  QPDFObjectHandle page = dictionary(pdf, "<< /Type /Page /MediaBox [ 0 0 612 792 ] >>");
  page.replaceKey("/Contents", stream(pdf, parts[0], "<< >>"));
  page.replaceKey("/Resources", resources);
  QPDFObjectHandle annotation = QPDFObjectHandle::parse("<< /Subtype /Widget /AP << >> >>");
  annotation.getKey("/AP").replaceKey("/N", form);
  annotation.getKey("/AP").replaceKey("/D", QPDFObjectHandle::parse("<< /On null >>"));
  annotation.getKey("/AP").getKey("/D").replaceKey("/On", pattern);
  page.replaceKey("/Annots", QPDFObjectHandle::newArray());
  page.getKey("/Annots").appendItem(annotation);
  pdf.addPage(page, false);

  daverova::fonts::WalkLimits limits;
  limits.max_stream_bytes = 1u << 20;
  limits.max_total_bytes = 4u << 20;
  limits.max_tokens = 1u << 18;
  const daverova::fonts::GlyphUse use = daverova::fonts::find_glyph_use(page, limits);
  FUZZ_CHECK(use.complete == use.problem.empty());
  const std::set<QPDFObjGen> known = {simple.getObjGen(), type0.getObjGen(), type3.getObjGen(),
                                      mapped.getObjGen()};
  for (const auto& [id, font_use] : use.fonts) {
    FUZZ_CHECK(known.count(id) == 1);
    FUZZ_CHECK(font_use.font.getObjGen() == id);
    const bool cids = id == type0.getObjGen() || id == mapped.getObjGen();
    const unsigned most = cids ? 0xffffu : 0xffu;
    FUZZ_CHECK(font_use.codes.empty() || *font_use.codes.rbegin() <= most);
  }
  FUZZ_CHECK(same(use, daverova::fonts::find_glyph_use(page, limits)));
  return 0;
}
