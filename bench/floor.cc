// The floor of a daverova run: the system calls its behaviour needs and nothing else. In the
// order of the plan, for each output file: open, read and close its template; for each
// table of contents in it, open, read and close doc_data.txt; write the output, in one write
// of its final size, to a new temporary file and rename that over the output's name.
//
//   daverova-floor --measure PLAN   prints PLAN with the size of each output file, as a
//                                   previous run left it, appended to each line
//   daverova-floor SIZED-PLAN       does the floor's work
//
// Run them in the workload directory. PLAN lines read "OUTPUT TEMPLATE TOCS"; sized lines
// "OUTPUT TEMPLATE TOCS SIZE".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string output;
  std::string tmpl;
  long tocs = 0;
  long size = 0;
};

std::vector<Entry> read_plan(const char* path, bool sized) {
  std::ifstream in(path);
  std::vector<Entry> plan;
  Entry entry;
  while (in >> entry.output >> entry.tmpl >> entry.tocs && (!sized || in >> entry.size)) {
    plan.push_back(entry);
  }
  return plan;
}

constexpr size_t kPage = 4096;

char* aligned_buffer(size_t size) {
  const size_t rounded = (size + kPage - 1) / kPage * kPage;
  return static_cast<char*>(std::aligned_alloc(kPage, rounded == 0 ? kPage : rounded));
}

long file_size(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Opens, reads and closes `name` with one read into `buffer`; the bytes read, or -1.
ssize_t read_once(const std::string& name, char* buffer, size_t capacity) {
  const int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  const ssize_t got = read(fd, buffer, capacity);
  close(fd);
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    for (const Entry& entry : read_plan(argv[2], false)) {
      const long size = file_size(entry.output);
      if (size < 0) {
        std::cerr << "Error: no output file " << entry.output << " to measure\n";
        return 1;
      }
      std::cout << entry.output << ' ' << entry.tmpl << ' ' << entry.tocs << ' ' << size << '\n';
    }
    return 0;
  }
  if (argc != 2) {
    std::cerr << "Usage: daverova-floor [--measure] PLAN\n";
    return 2;
  }
  const std::vector<Entry> plan = read_plan(argv[1], true);
  // The buffers are sized before the run: one byte more than the largest file, so that one
  // read returns a file whole.
  const long data_size = file_size("doc_data.txt");
  if (data_size < 0) {
    std::cerr << "Error: no doc_data.txt\n";
    return 1;
  }
  size_t template_capacity = 1;
  size_t largest = 1;
  std::set<std::string> templates;
  for (const Entry& entry : plan) {
    if (templates.insert(entry.tmpl).second) {
      template_capacity =
          std::max(template_capacity, static_cast<size_t>(file_size(entry.tmpl)) + 1);
    }
    largest = std::max(largest, static_cast<size_t>(entry.size));
  }
  const size_t data_capacity = static_cast<size_t>(data_size) + 1;
  char* data = aligned_buffer(data_capacity);
  char* tmpl = aligned_buffer(template_capacity);
  char* filler = aligned_buffer(largest);
  std::memset(filler, 'x', largest);

  size_t read_total = 0;
  unsigned count = 0;
  for (const Entry& entry : plan) {
    const ssize_t template_bytes = read_once(entry.tmpl, tmpl, template_capacity);
    if (template_bytes < 0) {
      std::cerr << "Error: cannot read " << entry.tmpl << '\n';
      return 1;
    }
    read_total += static_cast<size_t>(template_bytes);
    for (long i = 0; i < entry.tocs; ++i) {
      const ssize_t got = read_once("doc_data.txt", data, data_capacity);
      if (got < 0) {
        std::cerr << "Error: cannot read doc_data.txt\n";
        return 1;
      }
      read_total += static_cast<size_t>(got);
    }
    const std::string temporary = ".floor-" + std::to_string(count++) + ".tmp";
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0 || write(out, filler, static_cast<size_t>(entry.size)) != entry.size ||
        close(out) != 0 || rename(temporary.c_str(), entry.output.c_str()) != 0) {
      std::cerr << "Error: cannot write " << entry.output << '\n';
      return 1;
    }
  }
  // Keeps the reads from being optimised away and tells the script how much was read.
  std::fprintf(stderr, "floor: %zu files, %zu bytes read\n", plan.size(), read_total);
  std::free(filler);
  std::free(tmpl);
  std::free(data);
  return 0;
}
