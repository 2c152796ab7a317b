#include "burst/page_file.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "burst/identifier.h"
#include "burst/page_copy.h"

namespace daverova {

namespace {

// The most bytes a page's content may decode to for its resources to be sorted out: past
// it (a filter-chain bomb, say) the page keeps all its resources.
constexpr size_t kMostContent = size_t{16} << 20;

struct TooLong {};

// Counts what passes through it, and stops the decoding past kMostContent.
class Counter : public Pipeline {
 public:
  Counter() : Pipeline("count", nullptr) {}
  void write(unsigned char const* /*data*/, size_t length) override {
    count_ += length;
    if (count_ > kMostContent) throw TooLong();
  }
  void finish() override {}

 private:
  size_t count_ = 0;
};

// Whether the content streams of `page` decode, within kMostContent in all.
bool content_within_bounds(QPDFPageObjectHelper page) {
  Counter counter;
  try {
    for (QPDFObjectHandle stream : page.getPageContents()) {
      if (!stream.isStream() || !stream.pipeStreamData(&counter, 0, qpdf_dl_generalized)) {
        return false;
      }
    }
  } catch (const TooLong&) {
    return false;
  }
  return true;
}

}  // namespace

// No object streams: they would make the files some 5% smaller, and the burst a third
// slower. Streams are written as they are read (decode level none): a page's data is never
// decoded and encoded again, whatever its filters.
std::shared_ptr<Buffer> make_page_file(PdfDocument& document, size_t index, const std::string& base,
                                       PageFindings& findings) {
  // Links that qpdf cannot read (damage beyond repair) cost the page its links, not the
  // burst: nothing of them, which could lead anywhere or act, is kept.
  try {
    document.rewrite_links(index, base, findings);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    document.page(index).removeKey("/Annots");
    findings.without_links.insert(index);
  }
  QPDF single;
  single.setSuppressWarnings(true);
  single.emptyPDF();
  QPDFObjectHandle page = copy_page(document.page(index), *document.index(), single);
  try {
    remove_active_content(page, findings);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    page.removeKey("/Annots");
    page.removeKey("/AA");
    findings.without_links.insert(index);
  }
  single.addPage(page, false);
  // Resources shared with other pages may name more than this page uses: the page file
  // gets only what its content refers to. That needs the content decoded, which is
  // bounded; content that cannot be read keeps them all.
  if (document.index()->shared_resources.at(index)) {
    QPDFPageObjectHelper copied(single.getAllPages().at(0));
    try {
      if (content_within_bounds(copied)) copied.removeUnreferencedResources();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
    }
  }
  // Each font program keeps the glyphs this page shows.
  findings.fonts = fonts::cut_page_fonts(single, single.getAllPages().at(0));
  QPDFWriter writer(single);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.setMinimumPDFVersion(document.qpdf().getPDFVersion());
  writer.write();
  std::shared_ptr<Buffer> file = writer.getBufferSharedPointer();
  patch_identifier(*file, document.index()->document_hash, index);
  return file;
}

}  // namespace daverova
