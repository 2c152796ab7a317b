#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "render/bookmarks.h"

namespace daverova {

/// Appends the nested HTML list of `outline` to `result`: one link element per bookmark,
/// each linking pg_NNNN.<prefix>html with the target `target`, and every list closed.
void append_toc_html(std::string& result, const Outline& outline, std::string_view prefix,
                     std::string_view target);

/// Appends the table of contents of burst data `bytes` (line ends folded) to `result`; the
/// defect that ends the list, if any, goes to `err` as one line.
void build_toc_from_bytes(std::string& result, std::string_view bytes, std::string_view prefix,
                          std::string_view target, std::ostream& err);

}  // namespace daverova
