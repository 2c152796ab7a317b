#include "burst/page_writers.h"

#include <algorithm>
#include <exception>
#include <new>
#include <qpdf/QPDFExc.hh>
#include <system_error>
#include <thread>
#include <utility>

#include "burst/failures.h"
#include "burst/heap.h"
#include "burst/interrupts.h"
#include "burst/page_file.h"
#include "common/names.h"
#include "common/process.h"

namespace daverova {
namespace {

// Pages handed out at a time: few enough that the last runs end together, enough that
// neighbouring pages, which lie in the same object streams, go to the same document.
constexpr size_t kRunLength = 4;

// The pages a document reads at least before it may start again, so that a document that is
// mostly what opening it costs does not start again at every run.
constexpr size_t kLeastHeld = 8 * kRunLength;

// The threads that begin while the calling thread still frees the first reading (the whole
// document's size): each adds its own document's least size (some 10 MB on a book of
// 2,400 pages, its table of objects among it), so only a few, and the others once it is
// freed.
constexpr size_t kEarlyWriters = 4;

}  // namespace

PageWriters::PageWriters(const std::string& bytes, std::shared_ptr<const PageIndex> index,
                         const BurstOptions& options, Disk& disk, std::ostream& err,
                         std::function<std::string(const std::string&)> stage,
                         std::function<std::string(const std::string&)> shown)
    : bytes_(bytes),
      index_(std::move(index)),
      options_(options),
      disk_(disk),
      err_(err),
      stage_(std::move(stage)),
      shown_(std::move(shown)),
      page_count_(index_->ids.size()) {}

void PageWriters::record_failure(size_t index, const std::string& message) {
  if (failure_.empty() || index < failure_page_) {
    failure_ = message;
    failure_page_ = index;
  }
  failed_ = true;
}

void PageWriters::fail(size_t index, const std::string& message) {
  const std::lock_guard<std::mutex> hold(failure_lock_);
  record_failure(index, message);
}

void PageWriters::write_page(PdfDocument& document, size_t index) {
  try {
    PageFindings found;
    const std::shared_ptr<Buffer> file = make_page_file(document, index, options_.base, found);
    // A stream of the page that zlib had no memory to decode left only a warning.
    document.warned();
    std::string name;
    append_page_name(name, static_cast<int64_t>(index) + 1);
    name.append(".pdf");
    const std::string_view bytes(reinterpret_cast<const char*>(file->getBuffer()), file->getSize());
    // The folder's lock first, as the interrupt thread takes it: a file is written whole, or
    // removed with the staging folder, never left half.
    const std::lock_guard<std::mutex> folder(folder_lock());
    const std::lock_guard<std::mutex> hold(failure_lock_);
    std::string message;
    if (!write_output(disk_, stage_(name), bytes, shown_(name), &message)) {
      record_failure(index, message);
      return;
    }
    ++written_;
    findings_.actions_removed += found.actions_removed;
    findings_.addresses_removed += found.addresses_removed;
    findings_.other_files.insert(found.other_files.begin(), found.other_files.end());
    fonts_.add(static_cast<int>(index) + 1, found.fonts);
    findings_.without_links.insert(found.without_links.begin(), found.without_links.end());
    if (options_.progress) {
      err_ << "\rWriting page " << written_ << " of " << page_count_ << std::flush;
    }
  } catch (const std::bad_alloc&) {
    fail(index, "Error: Out of memory.");
  } catch (const std::exception& error) {
    fail(index, says_out_of_memory(error.what())
                    ? "Error: Out of memory."
                    : "Error: Unable to write page " + std::to_string(index + 1) + " of " +
                          options_.input + ": " + error.what());
  }
}

void PageWriters::note_repairs(PdfDocument& document) {
  try {
    if (document.warned()) repaired_ = true;
  } catch (const std::bad_alloc&) {
    fail(0, "Error: Out of memory.");
  }
}

// One thread: `document`, or when null a document of its own, opened with the page index of
// the first reading (so that only the objects of its pages are read).
void PageWriters::write_pages(PdfDocument* document) {
  std::unique_ptr<PdfDocument> own;
  if (document == nullptr) {
    try {
      own = std::make_unique<PdfDocument>(bytes_, options_.input, index_);
      document = own.get();
    } catch (const std::bad_alloc&) {
      fail(0, "Error: Out of memory.");
      return;
    } catch (const std::exception& error) {
      fail(0, says_out_of_memory(error.what()) ? "Error: Out of memory."
                                               : open_failure(options_.input, error));
      return;
    }
  }
  size_t held = 0;  // pages this document has read
  ++live_documents_;
  const size_t home = next_region_.fetch_add(1) % region_count_;
  for (;;) {
    size_t first = 0;
    size_t end = 0;
    if (!take_run(home, first, end)) break;
    // A document keeps every object it has read, so each thread's grows towards the whole
    // document's: over the budget, the documents that have read the most pages start again.
    const size_t heap = heap_in_use();
    for (size_t peak = peak_heap_.load();
         heap > peak && !peak_heap_.compare_exchange_weak(peak, heap);) {
    }
    if (own != nullptr && held >= kLeastHeld && heap > budget_ &&
        held * live_documents_.load() >= held_pages_.load()) {
      note_repairs(*document);
      held_pages_ -= held;
      held = 0;
      ++restarts_;
      try {
        own.reset();
        // The freed memory goes back to the system, so that another thread can have it.
        release_free_memory();
        own = std::make_unique<PdfDocument>(bytes_, options_.input, index_);
        document = own.get();
      } catch (const std::bad_alloc&) {
        --live_documents_;
        fail(first, "Error: Out of memory.");
        return;
      } catch (const std::exception& error) {
        --live_documents_;
        fail(first, says_out_of_memory(error.what()) ? "Error: Out of memory."
                                                     : open_failure(options_.input, error));
        return;
      }
    }
    for (size_t index = first; index < end; ++index) write_page(*document, index);
    held += end - first;
    held_pages_ += end - first;
  }
  --live_documents_;
  held_pages_ -= held;
  note_repairs(*document);
  if (own != nullptr) {
    const std::lock_guard<std::mutex> hold(failure_lock_);
    opened_.push_back(std::move(own));
  }
}

bool PageWriters::take_run(size_t home, size_t& first, size_t& end) {
  for (;;) {
    size_t pick = home;
    if (regions_[home].next.load() >= regions_[home].end) {
      // The region with the most pages left, whose thread is the furthest from its end.
      size_t most = 0;
      pick = region_count_;
      for (size_t k = 0; k < region_count_; ++k) {
        const size_t next = regions_[k].next.load();
        if (next < regions_[k].end && regions_[k].end - next > most) {
          most = regions_[k].end - next;
          pick = k;
        }
      }
      if (pick == region_count_) return false;
    }
    first = regions_[pick].next.fetch_add(kRunLength);
    if (first < regions_[pick].end) {
      end = std::min(first + kRunLength, regions_[pick].end);
      return true;
    }
  }
}

void PageWriters::run(size_t threads, PdfDocument* first, const std::function<void()>& meanwhile) {
  // Each thread has a region of neighbouring pages, so that its document reads about its
  // share of the object streams rather than all of them; one done with its own takes runs
  // from the region with the most left.
  region_count_ = std::max<size_t>(threads, 1);
  budget_ = threads <= kFewThreads ? options_.few_threads_budget : options_.memory_budget;
  regions_ = std::make_unique<Region[]>(region_count_);
  for (size_t k = 0; k < region_count_; ++k) {
    regions_[k].next = page_count_ * k / region_count_;
    regions_[k].end = page_count_ * (k + 1) / region_count_;
  }
  std::vector<std::thread> pool;
  bool no_more = false;
  const auto start = [&](size_t count) {
    for (size_t k = 0; k < count && !no_more; ++k) {
      try {
        pool.push_back(start_worker(&PageWriters::write_pages, this, nullptr));
      } catch (const std::system_error&) {
        // No more threads (memory, a limit on processes): those made share the work.
        no_more = true;
      }
    }
  };
  const size_t others = threads > 0 ? threads - 1 : 0;
  const size_t early = std::min(others, kEarlyWriters);
  start(early);
  try {
    meanwhile();
  } catch (...) {
    // The threads begun end their pages before the failure goes on.
    for (std::thread& thread : pool) thread.join();
    throw;
  }
  start(others - early);
  write_pages(first);
  for (std::thread& thread : pool) thread.join();
}

void PageWriters::hand_over_documents(std::vector<std::unique_ptr<PdfDocument>>& keep) {
  for (auto& document : opened_) keep.push_back(std::move(document));
  opened_.clear();
}

}  // namespace daverova
