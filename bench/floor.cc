// The I/O floor of a daverova run: the same reads of doc_data.txt (one open, read and close
// per table-of-contents variable) and the same output files, each written with one write of
// its final size, nothing else.
//
//   daverova-floor --measure PLAN         prints PLAN with the size of each output file, as
//                                         a previous run left it, appended to each line
//   daverova-floor SIZED-PLAN             does the I/O of a run
//   daverova-floor --per-line SIZED-PLAN  the same, but writes each file in as many writes
//                                         as daverova makes (one per line; the last one
//                                         takes the rest), to show what writing line by
//                                         line costs by itself
//
// Run them in the workload directory. PLAN lines read "NAME TOCS WRITES"; sized lines
// "NAME TOCS WRITES SIZE".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  long tocs = 0;
  long writes = 0;
  long size = 0;
};

std::vector<Entry> read_plan(const char* path, bool sized) {
  std::ifstream in(path);
  std::vector<Entry> plan;
  Entry entry;
  while (in >> entry.name >> entry.tocs >> entry.writes && (!sized || in >> entry.size)) {
    plan.push_back(entry);
  }
  return plan;
}

constexpr size_t kPage = 4096;

char* aligned_buffer(size_t size) {
  const size_t rounded = (size + kPage - 1) / kPage * kPage;
  return static_cast<char*>(std::aligned_alloc(kPage, rounded == 0 ? kPage : rounded));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    for (const Entry& entry : read_plan(argv[2], false)) {
      std::ifstream file(entry.name, std::ios::binary);
      if (!file) {
        std::cerr << "Error: no output file " << entry.name << " to measure\n";
        return 1;
      }
      const std::string bytes{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
      std::cout << entry.name << ' ' << entry.tocs << ' ' << entry.writes << ' ' << bytes.size()
                << '\n';
    }
    return 0;
  }
  const bool per_line = argc == 3 && std::strcmp(argv[1], "--per-line") == 0;
  if (argc != 2 && !per_line) {
    std::cerr << "Usage: daverova-floor [--measure | --per-line] PLAN\n";
    return 2;
  }
  const std::vector<Entry> plan = read_plan(argv[argc - 1], true);
  struct stat info {};
  if (stat("doc_data.txt", &info) != 0) {
    std::cerr << "Error: no doc_data.txt\n";
    return 1;
  }
  // One byte more than the file, so that one read returns it whole.
  const size_t capacity = static_cast<size_t>(info.st_size) + 1;
  char* data = aligned_buffer(capacity);
  size_t largest = 1;
  for (const Entry& entry : plan) largest = std::max(largest, static_cast<size_t>(entry.size));
  char* filler = aligned_buffer(largest);
  std::memset(filler, 'x', largest);

  size_t read_total = 0;
  for (const Entry& entry : plan) {
    const int out = open(entry.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
      std::cerr << "Error: cannot open " << entry.name << '\n';
      return 1;
    }
    for (long i = 0; i < entry.tocs; ++i) {
      const int in = open("doc_data.txt", O_RDONLY);
      const ssize_t got = in < 0 ? -1 : read(in, data, capacity);
      if (got < 0) {
        std::cerr << "Error: cannot read doc_data.txt\n";
        return 1;
      }
      read_total += static_cast<size_t>(got);
      close(in);
    }
    // Line by line: as many writes as daverova makes, all but the last of equal short
    // lengths, the last one with the rest (where a table of contents stands).
    long done = 0;
    if (per_line && entry.writes > 1) {
      const long piece = std::max(1L, std::min(50L, entry.size / entry.writes));
      for (long line = 1; line < entry.writes && done + piece <= entry.size; ++line) {
        if (write(out, filler + done, static_cast<size_t>(piece)) != piece) break;
        done += piece;
      }
    }
    const long rest = entry.size - done;
    if (write(out, filler + done, static_cast<size_t>(rest)) != rest) {
      std::cerr << "Error: cannot write " << entry.name << '\n';
      return 1;
    }
    close(out);
  }
  // Keeps the reads from being optimised away and tells the script how much was read.
  std::fprintf(stderr, "floor: %zu files, %zu bytes read\n", plan.size(), read_total);
  std::free(filler);
  std::free(data);
  return 0;
}
