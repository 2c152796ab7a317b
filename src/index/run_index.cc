#include "index/run_index.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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
      "  --wait      read the pages as they come into the folder, until doc_data.txt",
      "              comes, which must come last (as daverova-site puts them there)",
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
  size_t drawing_order = 0;      ///< The bytes of its text, when read in drawing order.
};

// Reads, extracts and splits page `i` (from 0) of the disk `pages`, whose reads `mutex`
// guards.
void read_one_page(IndexEnvironment& env, Disk& pages, std::mutex& mutex, size_t i,
                   std::string& bytes, PageOutcome& outcome) {
  const auto number = static_cast<uint32_t>(i + 1);
  ReadStatus status = ReadStatus::kNoFile;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    status = pages.read_whole_file(page_name(number) + ".pdf", bytes, nullptr);
  }
  if (status != ReadStatus::kRead) {
    outcome.reason = status == ReadStatus::kReadError ? "read error" : "cannot be opened";
    return;
  }
  const Extracted extracted = env.extract(bytes);
  if (extracted.status == ExtractStatus::kText) {
    outcome.text.read = true;
    if (extracted.drawing_order) outcome.drawing_order = std::max<size_t>(1, extracted.text_bytes);
    prepare_page(outcome.text, extracted.text, FoldTable::builtin());
  } else {
    outcome.reason = failure_reason(extracted.status);
  }
}

// The pages read before the run knew how many there are (--wait).
struct EarlyPages {
  std::vector<std::pair<size_t, PageOutcome>> outcomes;  ///< by page index, from 0
};

// With --wait: reads the pages on `jobs` threads as they come into the folder, in any order,
// and returns once doc_data.txt is there, which comes after the last page. A page that a
// lack of memory left unread is read by the run afterwards.
EarlyPages read_while_waiting(IndexEnvironment& env, unsigned jobs) {
  Disk& pages = env.pages != nullptr ? *env.pages : env.disk;
  std::mutex read_mutex;  // the disk the pages are read from
  std::mutex mutex;       // what follows
  std::condition_variable ready;
  std::deque<size_t> queue;
  bool closed = false;
  EarlyPages early;
  const auto present = [&](const std::string& name) {
    const std::lock_guard<std::mutex> lock(read_mutex);
    return pages.probe(name);
  };
  const auto work = [&]() {
    std::string bytes;
    try {
      for (;;) {
        size_t i = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          ready.wait(lock, [&]() { return !queue.empty() || closed; });
          if (queue.empty()) return;
          i = queue.front();
          queue.pop_front();
        }
        PageOutcome outcome;
        read_one_page(env, pages, read_mutex, i, bytes, outcome);
        const std::lock_guard<std::mutex> lock(mutex);
        early.outcomes.emplace_back(i, std::move(outcome));
      }
    } catch (const std::bad_alloc&) {
      // The run reads the rest, and says so when memory still lacks.
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned t = 0; t < jobs; ++t) threads.push_back(start_worker(work));
  } catch (const std::system_error&) {
    // Fewer threads read.
  } catch (const std::bad_alloc&) {
  }
  std::set<size_t> queued;
  size_t probed = 0;  // without a listing of the folder: the pages found in order
  for (;;) {
    // Looked at before the pages: a listing made after the data file came holds them all.
    const bool last = present(kBurstDataFile);
    std::vector<size_t> found;
    if (env.list_folder) {
      for (const std::string& name : env.list_folder(".")) {
        const int64_t index = page_index(name);
        if (index >= 0) found.push_back(static_cast<size_t>(index));
      }
    } else {
      while (present(page_name(static_cast<int64_t>(probed + 1)) + ".pdf"))
        found.push_back(probed++);
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      for (const size_t index : found) {
        if (queued.insert(index).second) queue.push_back(index);
      }
      if (last) closed = true;
    }
    ready.notify_all();
    if (last) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (std::thread& thread : threads) thread.join();
  return early;
}

// How writing the files of a run ended: the first file that failed and why.
struct WriteFailure {
  std::string name;    ///< Empty while every file was written.
  int error = 0;       ///< The system's reason, 0 when unknown.
  bool opened = true;  ///< False when the file could not even be opened.
};

// Writes the new file `file`, through `env.write_new` when there is one; false when it failed,
// and the failure lands in `failure` when that holds none yet.
bool write_new_file(IndexEnvironment& env, std::mutex& disk_mutex, const IndexFile& file,
                    WriteFailure& failure, std::mutex& failure_mutex) {
  WriteFailure here;
  if (env.write_new) {
    here.error = env.write_new(file.name, file.bytes);
    if (here.error != 0) here.name = file.name;
  } else {
    const std::lock_guard<std::mutex> lock(disk_mutex);
    errno = 0;
    const std::unique_ptr<OutputFile> output = env.disk.open_output(file.name);
    if (output == nullptr) {
      here.name = file.name;
      here.error = errno;
      here.opened = false;
    } else if (!output->write(file.bytes) || !output->close()) {
      here.name = file.name;
      here.error = output->error();
    }
  }
  if (here.name.empty()) return true;
  const std::lock_guard<std::mutex> lock(failure_mutex);
  if (failure.name.empty()) failure = here;
  return false;
}

// The pages done between two wake-ups of the threads that wait for them.
constexpr size_t kWakeEvery = 8;

// What the threads of one run share.
struct Extraction {
  IndexEnvironment& env;
  std::string generation;
  std::vector<PageOutcome> outcomes;
  std::vector<char> done;
  size_t done_before = 0;        // every page before this one is done
  std::vector<char> read_early;  // 1 for a page read while waiting; fixed while threads run
  std::atomic<size_t> next{0};
  std::atomic<bool> out_of_memory{false};
  Disk& pages;
  std::mutex disk_mutex;  // the disk
  std::mutex read_mutex;  // the disk the pages are read from, when that is another
  std::mutex mutex;       // the pages done; never held while a file is read or written
  std::condition_variable progress;
  WriteFailure failure;
  std::mutex failure_mutex;

  Extraction(IndexEnvironment& e, std::string g, size_t count)
      : env(e),
        generation(std::move(g)),
        outcomes(count),
        done(count, 0),
        pages(e.pages != nullptr ? *e.pages : e.disk) {}

  // Reads, extracts and splits one page; out of memory, the page is left unread and the run
  // is told.
  void page(size_t i, std::string& bytes) {
    PageOutcome& outcome = outcomes[i];
    try {
      if (!out_of_memory) read_page(i, bytes, outcome);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      outcome = PageOutcome();
      bytes = std::string();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done[i] = 1;
    const size_t before = done_before;
    while (done_before < done.size() && done[done_before] != 0) ++done_before;
    // The waiting threads take the pages done a few at a time: woken for every page, the
    // gatherers and the writer cost more in waking than in their work.
    if (done_before / kWakeEvery != before / kWakeEvery || done_before == done.size()) {
      progress.notify_all();
    }
  }

  // Makes the empty file `name` ahead of its writing, when the environment can; a failure
  // ends the run once the pages are read.
  void make_early(const std::string& name) {
    if (!env.make_new || !env.write_new) return;
    const int error = env.make_new(name);
    if (error == 0) return;
    const std::lock_guard<std::mutex> lock(failure_mutex);
    if (failure.name.empty()) failure = WriteFailure{name, error, false};
  }

  void read_page(size_t i, std::string& bytes, PageOutcome& outcome) {
    read_one_page(env, pages, &pages == &env.disk ? disk_mutex : read_mutex, i, bytes, outcome);
  }

  void work() {
    std::string bytes;
    for (size_t i = next++; i < outcomes.size(); i = next++) {
      if (read_early.empty() || read_early[i] == 0) page(i, bytes);
    }
  }

  // Takes the outcomes of the pages read while waiting; before any thread starts.
  void take_early(EarlyPages& early) {
    read_early.assign(outcomes.size(), 0);
    for (auto& [i, outcome] : early.outcomes) {
      if (i >= outcomes.size()) continue;
      outcomes[i] = std::move(outcome);
      done[i] = 1;
      read_early[i] = 1;
    }
    while (done_before < done.size() && done[done_before] != 0) ++done_before;
  }

  // Waits until page `i` and every page before it are done.
  void wait_for(size_t i) {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [&]() { return done_before > i; });
  }
};

// Reads and extracts every page on `jobs` threads, while a few more gather their words (each
// its part of them), in page order; each page's outcome
// lands in its own slot, so the index is the same whatever the number of threads and their timing.
// Out of memory on any thread, the others stop early and `run.out_of_memory` tells.
void extract_pages(Extraction& run, unsigned jobs, IndexBuilder& builder,
                   const std::vector<std::vector<std::vector<std::string>>>& titles,
                   std::unique_ptr<TextCodes>& codes) {
  const size_t count = run.outcomes.size();
  TextCodes::Counts runs;
  std::string bytes;
  auto shown = std::chrono::steady_clock::time_point();
  // The progress line, on a terminal only and at most ten times a second.
  const auto show = [&](size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (!run.env.terminal || now - shown < std::chrono::milliseconds(100)) return;
    shown = now;
    run.env.err << "\rIndexing: page " << done << " of " << count << std::flush;
  };
  // The words of page `i` in part `part`; the shards of the keys they bring in are made now,
  // while pages are still read, and written at the end.
  const auto gather = [&](unsigned part, size_t i) {
    if (!run.outcomes[i].text.read || run.out_of_memory) return;
    try {
      builder.add_page_part(part, static_cast<uint32_t>(i + 1), run.outcomes[i].text.words,
                            titles[i]);
      for (const std::string& key : builder.take_new_keys(part)) {
        run.make_early(data_file_name(run.generation, 'w', key));
        run.make_early(data_file_name(run.generation, 'p', key));
      }
    } catch (const std::bad_alloc&) {
      run.out_of_memory = true;
    }
  };
  // The runs of the texts, counted for their codes as the pages are done, in page order; the
  // text file of each few pages that hold text is made as its first such page comes.
  size_t made_chunk = count;
  const auto count_runs = [&](size_t i) {
    const PageText& text = run.outcomes[i].text;
    if (!text.read || run.out_of_memory) return;
    try {
      TextCodes::count(text.text, runs);
      if (!text.text.empty() && i / kTextChunk != made_chunk) {
        made_chunk = i / kTextChunk;
        run.make_early(data_file_name(
            run.generation, 't', page_name(static_cast<int64_t>(made_chunk * kTextChunk + 1))));
      }
    } catch (const std::bad_alloc&) {
      run.out_of_memory = true;
    }
  };
  // Once every page is counted: the codes, chosen from all the runs.
  const auto choose_codes = [&]() {
    if (run.out_of_memory) return;
    try {
      codes = std::make_unique<TextCodes>(runs);
      runs = TextCodes::Counts();
    } catch (const std::bad_alloc&) {
      run.out_of_memory = true;
    }
  };
  // Once every page is gathered into part `part`: its words split at line ends, and its
  // words put in order.
  const auto finish_part = [&](unsigned part) {
    if (run.out_of_memory) return;
    try {
      for (size_t i = 0; i < count; ++i) {
        const PageText& text = run.outcomes[i].text;
        if (text.read)
          builder.add_hyphenated_part(part, static_cast<uint32_t>(i + 1), text.hyphenated);
      }
      builder.sort_part(part);
    } catch (const std::bad_alloc&) {
      run.out_of_memory = true;
    }
  };
  if (jobs <= 1) {
    for (size_t i = 0; i < count && !run.out_of_memory; ++i) {
      if (run.read_early.empty() || run.read_early[i] == 0) run.page(i, bytes);
      for (unsigned part = 0; part < builder.parts(); ++part) gather(part, i);
      count_runs(i);
      show(i + 1);
    }
    for (unsigned part = 0; part < builder.parts(); ++part) finish_part(part);
    choose_codes();
  } else {
    std::vector<std::thread> threads;
    std::vector<std::thread> gatherers;
    // A thread that cannot be started (no memory for its stack) ends the run as any lack of
    // memory does: the threads started finish their pages at once, and this one the rest.
    try {
      for (unsigned t = 0; t < std::min<size_t>(jobs, count); ++t) {
        threads.push_back(start_worker([&run]() { run.work(); }));
      }
      // The words are gathered in parts, each by a thread of its own, page after page.
      for (unsigned part = 0; part < builder.parts(); ++part) {
        gatherers.push_back(start_worker([&, part]() {
          for (size_t i = 0; i < count; ++i) {
            run.wait_for(i);
            gather(part, i);
          }
          finish_part(part);
        }));
      }
      gatherers.push_back(start_worker([&]() {
        for (size_t i = 0; i < count; ++i) {
          run.wait_for(i);
          count_runs(i);
        }
        choose_codes();
      }));
    } catch (const std::system_error&) {
      run.out_of_memory = true;
    } catch (const std::bad_alloc&) {
      run.out_of_memory = true;
    }
    if (run.out_of_memory) run.work();
    for (size_t i = kWakeEvery - 1; i < count + kWakeEvery - 1; i += kWakeEvery) {
      run.wait_for(std::min(i, count - 1));
      show(std::min(i, count - 1) + 1);
    }
    for (std::thread& gatherer : gatherers) gatherer.join();
    for (std::thread& thread : threads) thread.join();
  }
  if (run.env.terminal) run.env.err << "\r\033[K" << std::flush;
}

// Writes the `count` files that `make` gives (by number; a file without a name is none) on
// `jobs` threads.
void write_files(Extraction& run, size_t count, const std::function<IndexFile(size_t)>& make,
                 unsigned jobs) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&]() {
    try {
      for (size_t i = next++; i < count && !failed && !run.out_of_memory; i = next++) {
        const IndexFile file = make(i);
        if (file.name.empty()) continue;
        if (!write_new_file(run.env, run.disk_mutex, file, run.failure, run.failure_mutex)) {
          failed = true;
        }
      }
    } catch (const std::bad_alloc&) {
      run.out_of_memory = true;
    }
  };
  std::vector<std::thread> pool;
  // Without a writer of its own, the disk takes one file at a time.
  const unsigned threads = run.env.write_new ? std::min<size_t>(jobs, count / 64 + 1) : 1;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.push_back(start_worker(work));
  } catch (const std::system_error&) {
    // Fewer threads write.
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : pool) t.join();
}

// The number of the index generation `name` ("g-12" gives 12), or 0 when it names none.
uint64_t generation_number(std::string_view name) {
  if (name.size() < 3 || name.size() > 14 || name.substr(0, 2) != "g-") return 0;
  uint64_t number = 0;
  for (const char c : name.substr(2)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number;
}

// The generation that the description `meta` names, or "" for none.
std::string named_generation(const std::string& meta) {
  static const std::string kKey = "\"generation\":\"";
  const size_t at = meta.find(kKey);
  if (at == std::string::npos) return {};
  const size_t end = meta.find('"', at + kKey.size());
  if (end == std::string::npos) return {};
  std::string name = meta.substr(at + kKey.size(), end - at - kKey.size());
  return generation_number(name) > 0 ? name : std::string();
}

// Removes every entry of the index folder but `keep`.
void remove_all_but(IndexEnvironment& env, const std::vector<std::string>& keep) {
  if (!env.list_folder || !env.remove_tree) return;
  for (const std::string& name : env.list_folder(kIndexFolder)) {
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    env.remove_tree(std::string(kIndexFolder) + "/" + name);
  }
}

void report_write_failure(IndexEnvironment& env, const WriteFailure& failure) {
  if (!failure.opened) {
    write_line(env.err, open_failure(failure.name, failure.error));
  } else {
    write_line(env.err, write_failure(failure.name, failure.error));
  }
}

}  // namespace

int run_index(int argc, const char* const* argv, IndexEnvironment& env) {
  unsigned jobs = std::max(1u, env.processors);
  bool wait = false;
  const Request request = find_request(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "--version") continue;
    if (arg == "--wait") {
      wait = true;
      continue;
    }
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
  const int answered =
      answer_request(request, "daverova-index", print_index_usage, env.out, env.err);
  if (answered >= 0) return answered;

  if (!lock_directory(env.disk, ".", env.err)) return 1;
  EarlyPages early;
  if (wait) early = read_while_waiting(env, jobs);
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

  // Each run writes its index into a folder of its own, a generation, which the description
  // search/meta.js names; the description is switched last, by one rename, so that until then
  // the earlier index stands whole and answers. Then everything else in search/ goes: the
  // earlier generation and whatever killed runs left. Under the lock no other run writes here.
  if (const int error = env.make_folder(kIndexFolder); error != 0) {
    write_line(env.err,
               "Error: Unable to make the index folder: ", kIndexFolder + reason_text(error));
    return 1;
  }
  std::string old_meta;
  std::vector<std::string> keep = {"meta.js"};
  if (env.disk.read_whole_file(std::string(kIndexFolder) + "/meta.js", old_meta, nullptr) ==
      ReadStatus::kRead) {
    const std::string old_generation = named_generation(old_meta);
    if (!old_generation.empty()) {
      keep.push_back(old_generation);
    } else if (old_meta.find("\"kind\":\"meta\",\"version\":1,") != std::string::npos) {
      keep.insert(keep.end(), {"w", "p", "t"});  // an index of the first layout
    }
  }
  remove_all_but(env, keep);
  uint64_t last_generation = 0;
  if (env.list_folder) {
    for (const std::string& name : env.list_folder(kIndexFolder)) {
      last_generation = std::max(last_generation, generation_number(name));
    }
  }
  const std::string generation = "g-" + std::to_string(last_generation + 1);
  const std::string folder = std::string(kIndexFolder) + "/" + generation;
  for (const std::string& name : {folder, folder + "/w", folder + "/p", folder + "/t"}) {
    if (const int error = env.make_folder(name); error != 0) {
      write_line(env.err, "Error: Unable to make the index folder: ", name + reason_text(error));
      if (env.remove_tree) env.remove_tree(folder);
      return 1;
    }
  }
  // A run that fails leaves the earlier index as it was, and nothing of its own.
  const auto fail = [&](const char* message) {
    if (message != nullptr) write_line(env.err, message);
    if (env.remove_tree) env.remove_tree(folder);
    return 1;
  };
  Extraction extraction(env, generation, count);
  extraction.take_early(early);
  early = EarlyPages();
  // A few parts: gathering is a small share of the work, but done by one thread it would be
  // the longest, with the pages extracted on all processors.
  IndexBuilder builder(std::min(4u, jobs));
  std::unique_ptr<TextCodes> codes;
  extract_pages(extraction, jobs, builder, titles_by_page(count, marks, FoldTable::builtin()),
                codes);
  if (extraction.out_of_memory) return fail("Error: Out of memory.");
  if (!extraction.failure.name.empty()) {
    report_write_failure(env, extraction.failure);
    return fail(nullptr);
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
      if (outcome.drawing_order != 0) {
        write_line(env.err,
                   "Warning: Page " + name + ".pdf holds " + std::to_string(outcome.drawing_order) +
                       " bytes of text, too many to lay out in reading order: its words "
                       "are indexed in the order the page draws them" +
                       (outcome.drawing_order > kMaxPageText
                            ? ", the first " + std::to_string(kMaxPageText) + " bytes only."
                            : std::string(".")));
      }
      ++indexed;
      // A page whose text holds no word (a scan, a figure) is a page without text.
      if (outcome.text.words.empty()) ++without_text;
    }
  }
  IndexFile meta;
  size_t keys = 0;
  try {
    keys = builder.order_words();
    meta = builder.description(read, marks, generation);
  } catch (const std::bad_alloc&) {
    return fail("Error: Out of memory.");
  }
  {
    // The shards (each key's words and places), codes.js, and the texts written with those
    // codes, a few pages a file: each made by the thread that writes it. Shards and texts in
    // turn, so that the threads write in three folders at once.
    const size_t shards = 2 * keys + 1;
    const size_t texts = (count + kTextChunk - 1) / kTextChunk;
    const size_t both = 2 * std::min(shards, texts);
    const auto make = [&](size_t i) {
      if (i < both ? i % 2 == 0 : shards > texts) {
        const size_t shard = i < both ? i / 2 : i - texts;
        if (shard == 2 * keys) return codes_file(*codes, generation);
        return builder.shard(shard / 2, shard % 2 == 1, generation);
      }
      const size_t first = (i < both ? i / 2 : i - shards) * kTextChunk;
      std::vector<const PageText*> chunk;
      for (size_t k = first; k < std::min<size_t>(first + kTextChunk, count); ++k) {
        chunk.push_back(&extraction.outcomes[k].text);
      }
      return text_file(static_cast<uint32_t>(first + 1), chunk, *codes, generation);
    };
    write_files(extraction, shards + texts, make, jobs);
  }
  if (extraction.out_of_memory) return fail("Error: Out of memory.");
  if (!extraction.failure.name.empty()) {
    report_write_failure(env, extraction.failure);
    return fail(nullptr);
  }
  errno = 0;
  const std::unique_ptr<OutputFile> output = env.disk.open_output(meta.name);
  if (output == nullptr) {
    report_write_failure(env, WriteFailure{meta.name, errno, false});
    return fail(nullptr);
  }
  if (!output->write(meta.bytes) || !output->close()) {
    report_write_failure(env, WriteFailure{meta.name, output->error(), true});
    return fail(nullptr);
  }
  remove_all_but(env, {"meta.js", generation});
  write_line(env.out, "Indexed " + std::to_string(indexed) + " of " + std::to_string(count) +
                          " pages, " + std::to_string(without_text) +
                          " of them without text; the index is in search/.");
  return finish_output(status, env.out, env.err);
}

}  // namespace daverova
