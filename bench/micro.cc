// Micro-benchmarks of the three hot operations on the encyclopedia workload, with the
// open, read and close of the data file that bounds one table of contents from below.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

#include "bench/workload.h"
#include "common/posix_disk.h"
#include "common/watch.h"
#include "render/expand.h"
#include "render/run_context.h"
#include "render/toc_reuse.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

// A stream buffer that accepts everything and keeps nothing.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// An output file that accepts everything and keeps nothing.
class NullOutput : public daverova::OutputFile {
 public:
  bool write(std::string_view) override { return true; }
  bool close() override { return true; }
};

// The encyclopedia data file, written once into a directory of its own, and a twin that
// differs in one byte of a page-media group, so that alternating the two defeats any
// reuse of the previous table of contents.
struct DataFiles {
  std::string path;
  std::string twin;
  size_t size = 0;
  DataFiles() {
    const fs::path dir = fs::temp_directory_path() / ("daverova-micro-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string bytes = daverova::bench::make_doc_data(daverova::bench::kEncyclopedia);
    size = bytes.size();
    path = (dir / "doc_data.txt").string();
    twin = (dir / "doc_data_twin.txt").string();
    std::ofstream(path, std::ios::binary) << bytes;
    bytes[bytes.size() - 2] = bytes[bytes.size() - 2] == '1' ? '2' : '1';
    std::ofstream(twin, std::ios::binary) << bytes;
  }
  ~DataFiles() {
    std::error_code error;
    fs::remove_all(fs::path(path).parent_path(), error);
  }
};

const DataFiles& data_files() {
  static const DataFiles files;
  return files;
}

void BM_OpenReadClose(benchmark::State& state) {
  const DataFiles& files = data_files();
  const size_t capacity = (files.size + 4096) / 4096 * 4096;
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, capacity));
  for (auto _ : state) {
    const int fd = open(files.path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(read(fd, buffer, capacity));
    close(fd);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.size));
  std::free(buffer);
}
BENCHMARK(BM_OpenReadClose);

void BM_BuildTocHtml(benchmark::State& state) {
  const DataFiles& files = data_files();
  NullBuffer null_buffer;
  std::ostream err(&null_buffer);
  std::string result;
  daverova::PosixDisk disk;
  daverova::TocReuse reuse;
  for (auto _ : state) {
    result.clear();
    daverova::build_toc_html(result, files.path, "toc.side.", "side", disk, reuse, err);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.size));
  state.counters["toc_bytes"] = static_cast<double>(result.size());
}
BENCHMARK(BM_BuildTocHtml);

// The second sign of a change that a watched table of contents asks for at each call: the
// stamp of the data file's name (one lstat), compared with the stamp of the last read.
void BM_DataFileStamp(benchmark::State& state) {
  const DataFiles& files = data_files();
  daverova::FileStamp kept;
  daverova::stamp_of(files.path, kept);
  for (auto _ : state) {
    daverova::FileStamp now;
    benchmark::DoNotOptimize(daverova::stamp_of(files.path, now) &&
                             daverova::same_stamp(now, kept));
  }
}
BENCHMARK(BM_DataFileStamp);

// The same without change notifications, as on a file system whose notifications are not
// relied on: every call reads the file and compares it with the bytes of the last build.
void BM_BuildTocHtmlUnwatched(benchmark::State& state) {
  class UnwatchedDisk : public daverova::PosixDisk {
   public:
    std::unique_ptr<daverova::FileWatch> watch(const std::string&) override { return nullptr; }
  };
  const DataFiles& files = data_files();
  NullBuffer null_buffer;
  std::ostream err(&null_buffer);
  std::string result;
  UnwatchedDisk disk;
  daverova::TocReuse reuse;
  for (auto _ : state) {
    result.clear();
    daverova::build_toc_html(result, files.path, "toc.side.", "side", disk, reuse, err);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.size));
}
BENCHMARK(BM_BuildTocHtmlUnwatched);

// Every call reads bytes other than the previous call's, so every call builds from scratch.
void BM_BuildTocHtmlChanged(benchmark::State& state) {
  const DataFiles& files = data_files();
  NullBuffer null_buffer;
  std::ostream err(&null_buffer);
  std::string result;
  bool twin = false;
  daverova::PosixDisk disk;
  daverova::TocReuse reuse;
  for (auto _ : state) {
    result.clear();
    daverova::build_toc_html(result, twin ? files.twin : files.path, "toc.side.", "side", disk,
                             reuse, err);
    twin = !twin;
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.size));
}
BENCHMARK(BM_BuildTocHtmlChanged);

void BM_ReadDocInfo(benchmark::State& state) {
  const DataFiles& files = data_files();
  NullBuffer null_buffer;
  std::ostream err(&null_buffer);
  daverova::PosixDisk disk;
  for (auto _ : state) {
    daverova::SettingsMap settings;
    daverova::read_doc_info(files.path, settings, disk, err);
    benchmark::DoNotOptimize(settings.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.size));
}
BENCHMARK(BM_ReadDocInfo);

// A template of about 1 MB that uses every variable but the tables of contents.
std::string big_template() {
  const std::string line =
      "<p class=\"%%COLOR1%%\">%%TITLE1%% %%PAGE1%%: <a href=\"%%PREVIOUS%%.html\">back</a> "
      "<a href=\"%%NEXT%%.html\">on</a> %%THIS%% of %%FINAL%% from %%FIRST%% in %%COLOR2%% "
      "%%TITLE2%% %%TITLE3%% <a href=\"%%FULLPDFFN%%\">pdf</a></p>\n";
  std::string text;
  while (text.size() < 1024 * 1024) text.append(line);
  return text;
}

void BM_ExpandTemplate(benchmark::State& state) {
  const std::string text = big_template();
  daverova::SettingsMap settings{{"title", "The Synthetic Encyclopedia"},
                                 {"esctitle", "The%20Synthetic%20Encyclopedia"},
                                 {"fullpdffn", "book.pdf"},
                                 {"color1", "navy"}};
  NullBuffer null_buffer;
  std::ostream console_stream(&null_buffer);
  daverova::PosixDisk disk;
  daverova::RunContext context(disk, daverova::Console{console_stream, console_stream});
  NullOutput output;
  for (auto _ : state) {
    daverova::expand_template(text, output, 3, 12, settings, context);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExpandTemplate);

}  // namespace

BENCHMARK_MAIN();
