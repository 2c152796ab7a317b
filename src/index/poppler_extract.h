#pragma once

#include "index/extract.h"

namespace daverova {

/// Silences the library's own messages on standard error (a damaged page is reported once,
/// by the caller), keeps its global settings alive for the rest of the process and makes what
/// it makes at its first page, so that threads may extract at the same time. Call it once,
/// before any thread starts.
void quiet_poppler();

/// Reads the text of the PDF in `bytes` with poppler's C++ interface, in reading order; a page
/// that holds more than kMaxLaidOutText bytes of text in drawing order. Every call loads a
/// document of its own, so threads may call it at the same time.
Extracted extract_with_poppler(const std::string& bytes);

/// The library's extraction in reading order alone, whatever the size of the text: the floor
/// the benchmarks measure the index builder against.
Extracted extract_in_reading_order(const std::string& bytes);

}  // namespace daverova
