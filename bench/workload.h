#pragma once

#include <string>

namespace daverova::bench {

/// Size of a synthetic burst.
struct Workload {
  const char* name;
  int pages;
  int bookmarks;
};

inline constexpr Workload kBook{"book", 1000, 150};
inline constexpr Workload kEncyclopedia{"encyclopedia", 10000, 1000};

/// Returns the burst data file of `workload` as the burst tool lays it out: information
/// pairs, document identifiers, the page count, the bookmark records over levels 1 to 4 and
/// one page-media group per page. The same workload always gives the same bytes.
std::string make_doc_data(const Workload& workload);

/// Writes a whole synthetic burst into the directory `dir`, created when missing: the empty page
/// files, doc_data.txt, the template set in dir/templates, and dir/floor-plan.txt, which lists
/// every output file of a run, in order, with its template and the number of
/// table-of-contents variables in it.
/// False, with a message on standard error, when a file cannot be written.
bool write_workload(const std::string& dir, const Workload& workload);

}  // namespace daverova::bench
