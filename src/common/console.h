#pragma once

#include <ostream>
#include <string_view>

namespace daverova {

/// The two console streams; passed in so that tests can capture what a run prints.
struct Console {
  std::ostream& out;  ///< Standard output: banner, listing, page count, delimiter reports.
  std::ostream& err;  ///< Standard error: error messages.
};

/// Writes `text` and a newline to `stream` and flushes, so that lines on both console
/// streams appear in the order in which they were written.
void write_line(std::ostream& stream, std::string_view text);

/// Writes `head` followed by `tail` as one flushed line.
void write_line(std::ostream& stream, std::string_view head, std::string_view tail);

}  // namespace daverova
