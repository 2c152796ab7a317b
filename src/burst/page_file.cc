#include "burst/page_file.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "burst/failures.h"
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

// The objects that are no streams go into an object stream, with a cross-reference stream
// (PDF 1.5): with the fonts cut, a quarter of a page file's bytes. Streams are written as
// they are read (decode level none): a page's data is never decoded and encoded again,
// whatever its filters. qpdf compresses the object stream and the cross-reference stream
// with zlib, whose failure for want of memory comes as a std::runtime_error, or ends the
// process from inside qpdf's writer (see on_terminate).
std::shared_ptr<Buffer> make_page_file(PdfDocument& document, size_t index, const std::string& base,
                                       PageFindings& findings) {
  // Links that qpdf cannot read (damage beyond repair) cost the page its links, not the
  // burst: nothing of them, which could lead anywhere or act, is kept.
  try {
    document.rewrite_links(index, base, findings);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    rethrow_out_of_memory(error);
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
  } catch (const std::exception& error) {
    rethrow_out_of_memory(error);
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
    } catch (const std::exception& error) {
      rethrow_out_of_memory(error);
    }
  }
  // Each font program keeps the glyphs this page shows.
  findings.fonts = fonts::cut_page_fonts(single, single.getAllPages().at(0));
  // The object stream and the cross-reference stream at zlib's fastest level: 1.4 % more
  // bytes than its default on R's reference manual, for a tenth less processor time. qpdf
  // keeps the level for the process; every thread sets it here before any writes.
  static const bool fastest = [] {
    Pl_Flate::setCompressionLevel(1);
    return true;
  }();
  (void)fastest;
  QPDFWriter writer(single);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.setMinimumPDFVersion(document.qpdf().getPDFVersion());
  writer.write();
  // A stream that zlib had no memory to decode (while the unused resources were sorted out,
  // or a font read) left only a warning.
  take_warnings(single);
  std::shared_ptr<Buffer> file = writer.getBufferSharedPointer();
  patch_identifier(*file, document.index()->document_hash, index);
  return file;
}

}  // namespace daverova
