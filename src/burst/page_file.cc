#include "burst/page_file.h"

#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "burst/identifier.h"
#include "burst/page_copy.h"

namespace daverova {

// No object streams: they would make the files some 5% smaller, and the burst a third
// slower.
std::shared_ptr<Buffer> make_page_file(PdfDocument& document, size_t index,
                                       const std::string& base) {
  document.rewrite_links(index, base);
  QPDF single;
  single.setSuppressWarnings(true);
  single.emptyPDF();
  single.addPage(copy_page(document.page(index), *document.index(), single), false);
  // Resources shared with other pages may name more than this page uses: the page file
  // gets only what its content refers to.
  if (document.index()->shared_resources.at(index)) {
    QPDFPageObjectHelper(single.getAllPages().at(0)).removeUnreferencedResources();
  }
  QPDFWriter writer(single);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.setMinimumPDFVersion(document.qpdf().getPDFVersion());
  writer.write();
  std::shared_ptr<Buffer> file = writer.getBufferSharedPointer();
  patch_identifier(*file, document.index()->document_hash, index);
  return file;
}

}  // namespace daverova
