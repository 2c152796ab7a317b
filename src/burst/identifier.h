#pragma once

#include <cstddef>
#include <cstdint>
#include <qpdf/Buffer.hh>

namespace daverova {

/// Overwrites, digit for digit, the fixed test identifier that qpdf's static-ID mode writes
/// in the trailer of the page file `file` with one that follows from the document's hash
/// `document` and the 0-based page number `index` alone.
void patch_identifier(Buffer& file, uint64_t document, size_t index);

}  // namespace daverova
