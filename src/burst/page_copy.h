#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "burst/pdf_document.h"

namespace daverova {

/// Copies page `page` of `source` (a page of `index`) and everything it refers to into
/// `target`, and returns the copy, a page object of `target` without a /Parent yet. A
/// reference to another page of the source becomes null: a one-page file has no other page.
/// Unlike qpdf's copyForeignObject, this reads no object of the source that the page does
/// not refer to (qpdf first resolves every object of the source, in every thread).
QPDFObjectHandle copy_page(QPDFObjectHandle page, const PageIndex& index, QPDF& target);

}  // namespace daverova
