#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/data_file.h"

namespace daverova {

/// One bookmark record as read from the burst data file.
struct Bookmark {
  int32_t level;
  int32_t page;
  std::string_view title;  ///< Points into the bytes the outline was read from.
};

/// The bookmark list of a burst data file: the records, in order, and the message of the
/// defect that ended the list, if any (a defect always ends it, so there is at most one).
struct Outline {
  std::vector<Bookmark> bookmarks;
  const char* message = nullptr;  ///< Without its line end; null when the list is sound.
};

/// Reads the bookmark records of burst data `bytes` (line ends folded) into `outline`,
/// replacing what it held. The titles point into `bytes`.
void parse_bookmarks(std::string_view bytes, Outline& outline);

}  // namespace daverova
