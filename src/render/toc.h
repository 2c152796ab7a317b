#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace daverova {

/// Levels a bookmark may have; one outside this range ends the list, since each level of
/// difference adds text and a damaged record could otherwise exhaust memory.
inline constexpr int kMinBookmarkLevel = -1000;
inline constexpr int kMaxBookmarkLevel = 1000;

/// Appends the nested table of contents built from the bookmark records of burst data
/// `bytes` (line ends folded) to `result`; defects of the list go to `err`, one line each.
void build_toc_from_bytes(std::string& result, std::string_view bytes, std::string_view prefix,
                          std::string_view target, std::ostream& err);

/// Reads the burst data file `data_file` afresh and appends its table of contents to
/// `result`; every link reads pg_NNNN.<prefix>html with the given target.
void build_toc_html(std::string& result, const std::string& data_file, std::string_view prefix,
                    std::string_view target, std::ostream& err);

}  // namespace daverova
