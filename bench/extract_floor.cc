// The floor of daverova-index: poppler's text extraction of every page alone, on N threads,
// with the pages read as daverova-index reads them and the text dropped. What the index
// builder costs beyond it is tokenizing, folding and writing the index.
//   daverova-index-floor [--jobs N]     (in a burst folder; prints the pages and bytes read)
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/disk.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/posix_disk.h"
#include "index/poppler_extract.h"

int main(int argc, char** argv) {
  // As daverova-index: one thread per processor of the affinity unless --jobs says.
  unsigned jobs = daverova::usable_processors();
  if (argc == 3 && std::strcmp(argv[1], "--jobs") == 0 && !daverova::parse_jobs(argv[2], jobs)) {
    std::fprintf(stderr, "%s\n", daverova::jobs_error(argv[2]).c_str());
    return 1;
  }
  daverova::quiet_poppler();
  daverova::PosixDisk disk;
  const size_t count =
      daverova::count_page_files([&](const std::string& name) { return disk.probe(name); });
  std::atomic<size_t> next{0};
  std::atomic<size_t> text_bytes{0};
  const auto work = [&]() {
    std::string bytes;
    for (size_t i = next++; i < count; i = next++) {
      // Reading a page does not change the disk object, so threads share it here.
      if (disk.read_whole_file(daverova::page_name(static_cast<int64_t>(i + 1)) + ".pdf", bytes,
                               nullptr) != daverova::ReadStatus::kRead) {
        continue;
      }
      text_bytes += daverova::extract_in_reading_order(bytes).text.size();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  std::printf("%zu pages, %zu bytes of text\n", count, text_bytes.load());
  return 0;
}
