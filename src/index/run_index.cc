#include "index/run_index.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/burst_reader.h"
#include "common/console.h"
#include "common/names.h"
#include "index/index_writer.h"
#include "index/text.h"
#include "render/bookmarks.h"
#include "version.h"

namespace daverova {

void print_index_usage(std::ostream& out) {
  static const char* const kLines[] = {
      "Usage: daverova-index [--jobs N]",
      "",
      "Run in a burst folder (pg_0001.pdf, pg_0002.pdf, ... and doc_data.txt), before or",
      "after daverova: reads the text of every page and writes the search index of the",
      "site into the folder search/.",
      "",
      "  --jobs N    read N pages at a time (default: one per processor)",
      "  --help      print this text",
      "  --version   print the version",
  };
  for (const char* line : kLines) write_line(out, line);
}

namespace {

const char* failure_reason(ExtractStatus status) {
  switch (status) {
    case ExtractStatus::kEmpty:
      return "empty file";
    case ExtractStatus::kEncrypted:
      return "encrypted";
    case ExtractStatus::kDamaged:
    case ExtractStatus::kText:
      break;
  }
  return "damaged or not a PDF";
}

// Reads the bookmarks of doc_data.txt, their titles decoded; a missing file gives none.
bool read_bookmarks(Disk& disk, std::vector<IndexBookmark>& marks) {
  std::string bytes;
  if (read_whole_file(disk, kBurstDataFile, bytes) != ReadStatus::kRead) return false;
  fold_crlf(bytes);
  Outline outline;
  parse_bookmarks(bytes, outline);
  for (const Bookmark& mark : outline.bookmarks) {
    marks.push_back(IndexBookmark{mark.page, mark.level, decode_references(mark.title)});
  }
  return true;
}

struct PageOutcome {
  PageText text;
  bool failed = false;
  const char* reason = nullptr;
};

// Reads and extracts every page on `jobs` threads; each page's outcome lands in its own
// slot, so the result is the same whatever the number of threads and their timing.
std::vector<PageOutcome> extract_pages(IndexEnvironment& env, size_t count, unsigned jobs) {
  std::vector<PageOutcome> outcomes(count);
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex disk_mutex;  // the disk is one object; reading is quick next to extracting
  std::mutex progress_mutex;
  std::condition_variable progress;
  const auto work = [&]() {
    std::string bytes;
    for (size_t i = next++; i < count; i = next++) {
      PageOutcome& outcome = outcomes[i];
      ReadStatus status = ReadStatus::kCannotOpen;
      {
        const std::lock_guard<std::mutex> lock(disk_mutex);
        status = read_whole_file(env.disk, page_name(static_cast<int64_t>(i + 1)) + ".pdf", bytes);
      }
      if (status != ReadStatus::kRead) {
        outcome.failed = true;
        outcome.reason = status == ReadStatus::kReadError ? "read error" : "cannot be opened";
      } else {
        Extracted extracted = env.extract(bytes);
        if (extracted.status == ExtractStatus::kText) {
          outcome.text.read = true;
          outcome.text.text = fold_white_space(extracted.text);
        } else {
          outcome.failed = true;
          outcome.reason = failure_reason(extracted.status);
        }
      }
      ++done;
      progress.notify_one();
    }
  };
  std::vector<std::thread> threads;
  const unsigned extra = static_cast<unsigned>(std::min<size_t>(jobs, count)) - 1;
  for (unsigned t = 0; t < extra; ++t) threads.emplace_back(work);
  if (env.terminal) {
    // The progress line is drawn by the main thread while the others work, at most ten
    // times a second; the main thread extracts too when it is the only one.
    std::thread own;
    if (extra == 0) own = std::thread(work);
    std::unique_lock<std::mutex> lock(progress_mutex);
    size_t shown = SIZE_MAX;
    while (done.load() < count) {
      const size_t now = done.load();
      if (now != shown) {
        shown = now;
        env.err << "\rIndexing: page " << now << " of " << count << std::flush;
      }
      progress.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    if (own.joinable()) own.join();
    env.err << "\r\033[K" << std::flush;
  } else {
    work();
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

bool parse_jobs(const char* text, unsigned& jobs) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 4) return false;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  if (value == 0 || value > 1024) return false;
  jobs = value;
  return true;
}

}  // namespace

int run_index(int argc, const char* const* argv, IndexEnvironment& env) {
  unsigned jobs = std::max(1u, env.processors);
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--jobs" || arg == "-j") {
      if (i + 1 >= argc || !parse_jobs(argv[i + 1], jobs)) {
        write_line(env.err, "Error: --jobs needs a number from 1 to 1024.");
        return 1;
      }
      ++i;
    } else {
      write_line(env.err, "Error: Unknown argument: ", arg);
      write_line(env.err, "Try: daverova-index --help");
      return 1;
    }
  }
  if (help) {
    print_index_usage(env.out);
    return env.out.good() ? 0 : 1;
  }
  if (version) {
    write_line(env.out, std::string("daverova-index ") + kVersion);
    return env.out.good() ? 0 : 1;
  }

  if (!env.disk.lock()) {
    write_line(env.err, "Error: Another daverova run is writing in this directory.");
    return 1;
  }
  size_t count = 0;
  while (env.disk.probe(page_name(static_cast<int64_t>(count + 1)) + ".pdf")) ++count;
  if (count == 0) {
    write_line(env.err, "Error: No PDF pages found.");
    return 1;
  }
  std::vector<IndexBookmark> marks;
  if (!read_bookmarks(env.disk, marks)) {
    write_line(env.err,
               "Warning: Unable to read doc_data.txt; the pages are indexed without "
               "their bookmarks.");
  }

  const std::vector<PageOutcome> outcomes = extract_pages(env, count, jobs);
  int status = 0;
  size_t indexed = 0;
  size_t without_text = 0;
  std::vector<PageText> pages;
  pages.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const PageOutcome& outcome = outcomes[i];
    if (outcome.failed) {
      write_line(env.err, "Error: Unable to read page: " + page_name(static_cast<int64_t>(i + 1)) +
                              ".pdf (" + outcome.reason + ")");
      status = 1;
    } else {
      ++indexed;
      // A page whose text holds no word (a scan, a figure) is a page without text.
      if (words_of(outcome.text.text, FoldTable::builtin()).empty()) ++without_text;
    }
    pages.push_back(outcome.text);
  }

  for (const char* folder : {"search", "search/w", "search/p", "search/t"}) {
    if (!env.make_folder(folder)) {
      write_line(env.err, "Error: Unable to make the index folder: ", folder);
      return 1;
    }
  }
  for (const IndexFile& file : build_index(pages, marks, FoldTable::builtin())) {
    const std::unique_ptr<OutputFile> output = env.disk.open_output(file.name);
    if (output == nullptr) {
      write_line(env.err, "Error: Unable to open output file: ", file.name);
      return 1;
    }
    if (!output->write(file.bytes) || !output->close()) {
      write_line(env.err, "Error: Unable to write output file: ", file.name);
      return 1;
    }
  }
  write_line(env.out, "Indexed " + std::to_string(indexed) + " of " + std::to_string(count) +
                          " pages, " + std::to_string(without_text) +
                          " of them without text; the index is in search/.");
  if (!env.out.good()) {
    write_line(env.err, "Error: Unable to write to standard output.");
    return 1;
  }
  return status;
}

}  // namespace daverova
