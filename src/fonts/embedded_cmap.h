#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daverova::fonts {

/// The bounds on reading an embedded CMap.
struct CMapLimits {
  size_t max_tokens = 1u << 20;   ///< Tokens read in all.
  size_t max_entries = 1u << 16;  ///< Code space ranges, CID ranges and CID characters.
};

/// What an embedded CMap (a Type0 font's /Encoding stream) says: how shown bytes split into
/// codes, and the CID of each code.
struct EmbeddedCMap {
  /// A code space range: codes of `low.size()` bytes, each byte within those of low and high.
  struct Space {
    std::string low;
    std::string high;
  };
  /// A range of codes of one length and the CID of its first.
  struct Range {
    uint32_t high = 0;
    uint32_t cid = 0;
  };
  std::vector<Space> spaces;                            ///< The code space ranges.
  std::map<std::pair<size_t, uint32_t>, Range> ranges;  ///< By (length, first code).
  std::set<unsigned> notdef;  ///< The CIDs its notdef ranges give for glyphs that are missing.
};

/// Reads the decoded CMap `data`; false, with the reason in `why`, when it cannot be read
/// whole within `limits`, or names another CMap it builds on (usecmap).
bool read_embedded_cmap(std::string_view data, EmbeddedCMap& cmap, std::string* why,
                        const CMapLimits& limits = {});

/// Adds to `cids` the CID of each code in the shown string `bytes`: a code that no range
/// maps, or bytes in no code space, select CID 0.
void add_cids(const EmbeddedCMap& cmap, std::string_view bytes, std::set<unsigned>& cids);

}  // namespace daverova::fonts
