#pragma once

#include "index/extract.h"

namespace daverova {

/// Silences the library's own messages on standard error (a damaged page is reported once,
/// by the caller) and keeps its global settings alive for the rest of the process, so that
/// threads may extract at the same time. Call it once, before any thread extracts.
void quiet_poppler();

/// Reads the text of the PDF in `bytes` with poppler's C++ interface. Every call loads a
/// document of its own, so threads may call it at the same time.
Extracted extract_with_poppler(const std::string& bytes);

}  // namespace daverova
