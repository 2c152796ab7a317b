// Writes a synthetic burst into a directory: daverova-workload DIR (book | encyclopedia |
// PAGES BOOKMARKS).
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "bench/workload.h"

int main(int argc, char** argv) {
  using daverova::bench::Workload;
  // Zero pages marks a workload nobody chose: when no branch below matches, it fails the check and
  // ends in the usage message.
  Workload workload{"custom", 0, 0};
  if (argc == 3 && std::strcmp(argv[2], "book") == 0) {
    workload = daverova::bench::kBook;
  } else if (argc == 3 && std::strcmp(argv[2], "encyclopedia") == 0) {
    workload = daverova::bench::kEncyclopedia;
  } else if (argc == 4) {
    // Text that is not a number turns into 0 here, so a bad page count ends in the usage message,
    // while a bad bookmark count means no bookmarks.
    workload.pages = std::atoi(argv[2]);
    workload.bookmarks = std::atoi(argv[3]);
  }
  if (workload.pages <= 0 || workload.bookmarks < 0) {
    std::cerr << "Usage: daverova-workload DIR (book | encyclopedia | PAGES BOOKMARKS)\n";
    return 2;
  }
  return daverova::bench::write_workload(argv[1], workload) ? 0 : 1;
}
