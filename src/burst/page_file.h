#pragma once

#include <cstddef>
#include <memory>
#include <qpdf/Buffer.hh>
#include <string>

#include "burst/active_content.h"
#include "burst/pdf_document.h"

namespace daverova {

/// The one-page PDF of page `index` of `document`: its links rewritten (see
/// PdfDocument::rewrite_links, with `base`), the page and what it refers to copied into an
/// empty document, so that the bytes depend on the page alone, made inert (see
/// remove_active_content), its streams copied as they are, never decoded, and written with
/// the page's own identifier. What was removed and found goes to `findings`. Throws what
/// qpdf throws.
std::shared_ptr<Buffer> make_page_file(PdfDocument& document, size_t index, const std::string& base,
                                       PageFindings& findings);

}  // namespace daverova
