#include "index/run_index.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/data_file.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/process.h"
#include "common/program.h"
#include "index/index_writer.h"
#include "index/words.h"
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
  if (disk.read_whole_file(kBurstDataFile, bytes, nullptr) != ReadStatus::kRead) return false;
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
  const char* reason = nullptr;  ///< Why the page could not be read; null when it was.
};

// What the threads of one run share.
struct Extraction {
  IndexEnvironment& env;
  std::vector<PageOutcome> outcomes;
  std::vector<char> done;
  std::atomic<size_t> next{0};
  Disk& pages;
  std::mutex disk_mutex;  // the disk
  std::mutex read_mutex;  // the disk the pages are read from, when that is another
  std::mutex mutex;       // the pages done; never held while a file is read or written
  std::condition_variable progress;
  int text_error = 0;  // the reason a text file could not be written, when known

  Extraction(IndexEnvironment& e, size_t count)
      : env(e), outcomes(count), done(count, 0), pages(e.pages != nullptr ? *e.pages : e.disk) {}

  // Reads, extracts and splits one page.
  void page(size_t i, std::string& bytes) {
    PageOutcome& outcome = outcomes[i];
    const auto number = static_cast<uint32_t>(i + 1);
    ReadStatus status = ReadStatus::kNoFile;
    {
      const std::lock_guard<std::mutex> lock(&pages == &env.disk ? disk_mutex : read_mutex);
      status = pages.read_whole_file(page_name(number) + ".pdf", bytes, nullptr);
    }
    if (status != ReadStatus::kRead) {
      outcome.reason = status == ReadStatus::kReadError ? "read error" : "cannot be opened";
    } else {
      const Extracted extracted = env.extract(bytes);
      if (extracted.status == ExtractStatus::kText) {
        outcome.text.read = true;
        prepare_page(outcome.text, extracted.text, FoldTable::builtin());
      } else {
        outcome.reason = failure_reason(extracted.status);
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done[i] = 1;
    progress.notify_all();
  }

  // Writes the text file of the pages from `first` on, once they are done.
  bool write_text(size_t first) {
    const size_t count = std::min<size_t>(kTextChunk, outcomes.size() - first);
    std::vector<const PageText*> texts;
    for (size_t i = first; i < first + count; ++i) texts.push_back(&outcomes[i].text);
    const IndexFile text = text_file(static_cast<uint32_t>(first + 1), texts);
    if (text.name.empty()) return true;
    const std::lock_guard<std::mutex> lock(disk_mutex);
    const std::unique_ptr<OutputFile> output = env.disk.open_output(text.name);
    if (output != nullptr && output->write(text.bytes) && output->close()) return true;
    // The reason of the first failure, for its message.
    if (output != nullptr && text_error == 0) text_error = output->error();
    return false;
  }

  void work() {
    std::string bytes;
    for (size_t i = next++; i < outcomes.size(); i = next++) page(i, bytes);
  }

  void wait_for(size_t i) {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [&]() { return done[i] != 0; });
  }
};

// Reads and extracts every page on `jobs` threads, while a few more gather their words (each
// its part of them) and this one writes their text files, all in page order; each page's outcome
// lands in its own slot, so the index is the same whatever the number of threads and their timing.
// Returns the first page whose text file could not be written, or SIZE_MAX.
size_t extract_pages(Extraction& run, unsigned jobs, IndexBuilder& builder,
                     const std::vector<std::vector<std::vector<std::string>>>& titles) {
  const size_t count = run.outcomes.size();
  size_t unwritten = SIZE_MAX;
  std::string bytes;
  auto shown = std::chrono::steady_clock::time_point();
  // The progress line, on a terminal only and at most ten times a second.
  const auto show = [&](size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (!run.env.terminal || now - shown < std::chrono::milliseconds(100)) return;
    shown = now;
    run.env.err << "\rIndexing: page " << done << " of " << count << std::flush;
  };
  if (jobs <= 1) {
    for (size_t i = 0; i < count; ++i) {
      run.page(i, bytes);
      if (run.outcomes[i].text.read)
        builder.add_page(static_cast<uint32_t>(i + 1), run.outcomes[i].text.words, titles[i]);
      if ((i + 1) % kTextChunk == 0 || i + 1 == count) {
        const size_t first = i - i % kTextChunk;
        if (!run.write_text(first) && unwritten == SIZE_MAX) unwritten = first;
      }
      show(i + 1);
    }
  } else {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<size_t>(jobs, count); ++t) {
      threads.push_back(start_worker([&run]() { run.work(); }));
    }
    // The words are gathered in parts, each by a thread of its own, page after page.
    std::vector<std::thread> gatherers;
    for (unsigned part = 0; part < builder.parts(); ++part) {
      gatherers.push_back(start_worker([&, part]() {
        for (size_t i = 0; i < count; ++i) {
          run.wait_for(i);
          if (run.outcomes[i].text.read) {
            builder.add_page_part(part, static_cast<uint32_t>(i + 1), run.outcomes[i].text.words,
                                  titles[i]);
          }
        }
      }));
    }
    for (size_t first = 0; first < count; first += kTextChunk) {
      const size_t last = std::min<size_t>(first + kTextChunk, count) - 1;
      run.wait_for(last);
      for (size_t i = first; i < last; ++i) run.wait_for(i);
      if (!run.write_text(first) && unwritten == SIZE_MAX) unwritten = first;
      show(last + 1);
    }
    for (std::thread& gatherer : gatherers) gatherer.join();
    for (std::thread& thread : threads) thread.join();
  }
  if (run.env.terminal) run.env.err << "\r\033[K" << std::flush;
  return unwritten;
}

}  // namespace

int run_index(int argc, const char* const* argv, IndexEnvironment& env) {
  unsigned jobs = std::max(1u, env.processors);
  const Request request = find_request(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "--version") continue;
    if (arg == "--jobs" || arg == "-j") {
      const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
      if (!parse_jobs(value, jobs)) {
        write_line(env.err, jobs_error(value));
        return 1;
      }
      ++i;
    } else {
      write_line(env.err, "Error: Unknown argument: ", arg);
      write_line(env.err, "Try: daverova-index --help");
      return 1;
    }
  }
  if (request == Request::kHelp) {
    print_index_usage(env.out);
    return finish_output(0, env.out, env.err);
  }
  if (request == Request::kVersion) {
    print_version(env.out, "daverova-index");
    return finish_output(0, env.out, env.err);
  }

  if (!lock_directory(env.disk, ".", env.err)) return 1;
  // The journal of a burst that was stopped while it put its files in place.
  if (env.disk.probe(kBurstJournalFile)) {
    write_line(env.err,
               "Warning: A burst was stopped here while it put its files in place; the pages "
               "may be of two documents. Run daverova-burst again to finish it.");
  }
  const size_t count =
      count_page_files([&](const std::string& name) { return env.disk.probe(name); });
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

  for (const char* folder : {"search", "search/w", "search/p", "search/t"}) {
    if (!env.make_folder(folder)) {
      write_line(env.err, "Error: Unable to make the index folder: ", folder);
      return 1;
    }
  }
  Extraction extraction(env, count);
  // A few parts: gathering is a small share of the work, but done by one thread it would be
  // the longest, with the pages extracted on all processors.
  IndexBuilder builder(std::min(4u, jobs));
  const size_t unwritten =
      extract_pages(extraction, jobs, builder, titles_by_page(count, marks, FoldTable::builtin()));
  if (unwritten != SIZE_MAX) {
    write_line(env.err,
               write_failure("search/t/" + page_name(static_cast<int64_t>(unwritten + 1)) + ".js",
                             extraction.text_error));
    return 1;
  }

  int status = 0;
  size_t indexed = 0;
  size_t without_text = 0;
  std::vector<bool> read(count);
  for (size_t i = 0; i < count; ++i) {
    const PageOutcome& outcome = extraction.outcomes[i];
    const std::string name = page_name(static_cast<int64_t>(i + 1));
    read[i] = outcome.text.read;
    if (outcome.reason != nullptr) {
      write_line(env.err, "Error: Unable to read page: " + name + ".pdf (" + outcome.reason + ")");
      status = 1;
    } else {
      ++indexed;
      // A page whose text holds no word (a scan, a figure) is a page without text.
      if (outcome.text.words.empty()) ++without_text;
    }
  }
  for (const IndexFile& file : builder.finish(read, marks, jobs)) {
    const std::string failure = write_output(env.disk, file.name, file.bytes, file.name);
    if (!failure.empty()) {
      write_line(env.err, failure);
      return 1;
    }
  }
  write_line(env.out, "Indexed " + std::to_string(indexed) + " of " + std::to_string(count) +
                          " pages, " + std::to_string(without_text) +
                          " of them without text; the index is in search/.");
  return finish_output(status, env.out, env.err);
}

}  // namespace daverova
