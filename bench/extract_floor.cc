// The floor of daverova-index: poppler's text extraction of every page alone, on N threads,
// with the pages read as daverova-index reads them and the text dropped. What the index
// builder costs beyond it is tokenizing, folding and writing the index.
//   daverova-index-floor [--jobs N]     (in a burst folder; prints the pages and bytes read)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/disk.h"
#include "common/names.h"
#include "common/posix_disk.h"
#include "index/poppler_extract.h"

int main(int argc, char** argv) {
  unsigned jobs = std::thread::hardware_concurrency();
  if (argc == 3 && std::strcmp(argv[1], "--jobs") == 0)
    jobs = static_cast<unsigned>(std::atoi(argv[2]));
  if (jobs == 0) jobs = 1;
  daverova::quiet_poppler();
  daverova::PosixDisk disk;
  size_t count = 0;
  while (disk.probe(daverova::page_name(static_cast<int64_t>(count + 1)) + ".pdf")) ++count;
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
