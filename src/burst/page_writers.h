#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "burst/active_content.h"
#include "burst/options.h"
#include "burst/pdf_document.h"
#include "common/disk.h"

namespace daverova {

/// The page files of one burst, written by several threads, each with its own qpdf document
/// of the input (qpdf's objects are not shared between threads). Pages are handed out in
/// small runs of neighbours, from the thread's own region first and then from the region
/// with the most left, so that no thread waits on the last. Every page
/// is tried, also after a failure, so that the failure reported (the lowest page's) does not
/// depend on the threads.
class PageWriters {
 public:
  /// The threads up to which the larger budget holds.
  static constexpr size_t kFewThreads = 2;

  /// Writers of the pages of `index` from `bytes` (the input, read whole), through `disk`:
  /// the file of a page named NAME (pg_0001.pdf, ...) is written at `stage`(NAME) and
  /// named `shown`(NAME) in messages.
  PageWriters(const std::string& bytes, std::shared_ptr<const PageIndex> index,
              const BurstOptions& options, Disk& disk, std::ostream& err,
              std::function<std::string(const std::string&)> stage,
              std::function<std::string(const std::string&)> shown);

  /// Writes every page on `threads` threads, within `BurstOptions::few_threads_budget` on
  /// up to kFewThreads, `BurstOptions::memory_budget` on more. The calling thread first runs
  /// `meanwhile` (while a few others write), starts the rest, then writes pages too, with `first`
  /// as its document, or with one of its own when `first` is null.
  void run(size_t threads, PdfDocument* first, const std::function<void()>& meanwhile);

  /// Whether a page could not be written.
  bool failed() const { return failed_; }

  /// The message of the failure of the lowest page that failed.
  const std::string& failure() const { return failure_; }

  /// The number of page files written.
  size_t written() const { return written_; }

  /// What making the pages written inert removed, and the other PDFs their links lead to.
  const PageFindings& findings() const { return findings_; }

  /// The font programs cut and kept whole.
  const fonts::FontTally& fonts() const { return fonts_; }

  /// Whether qpdf repaired damage in a thread's document.
  bool repaired() const { return repaired_; }

  /// How many times a thread's document was freed for a fresh one, to keep the budget.
  size_t restarts() const { return restarts_; }

  /// The most heap in use that a thread saw when it took pages to write.
  size_t peak_heap() const { return peak_heap_; }

  /// Hands the documents that the threads opened to `keep` (to be freed at the exit).
  void hand_over_documents(std::vector<std::unique_ptr<PdfDocument>>& keep);

 private:
  void write_pages(PdfDocument* document);
  bool take_run(size_t home, size_t& first, size_t& end);
  void write_page(PdfDocument& document, size_t index);
  void note_repairs(PdfDocument& document);
  void fail(size_t index, const std::string& message);
  void record_failure(size_t index, const std::string& message);

  const std::string& bytes_;
  const std::shared_ptr<const PageIndex> index_;
  const BurstOptions& options_;
  Disk& disk_;
  std::ostream& err_;
  const std::function<std::string(const std::string&)> stage_;
  const std::function<std::string(const std::string&)> shown_;
  const size_t page_count_;
  /// Pages of one thread's region: the first not yet handed out, and the end.
  struct alignas(64) Region {
    std::atomic<size_t> next{0};
    size_t end = 0;
  };
  std::unique_ptr<Region[]> regions_;
  size_t region_count_ = 1;
  size_t budget_ = 0;  ///< The heap past which documents start again, for this many threads.
  std::atomic<size_t> next_region_{0};     ///< The region of the next thread to start.
  std::atomic<size_t> held_pages_{0};      ///< Pages read by the documents open now.
  std::atomic<size_t> live_documents_{0};  ///< Documents writing pages now.
  std::atomic<bool> failed_{false};
  std::atomic<bool> repaired_{false};
  std::atomic<size_t> restarts_{0};
  std::atomic<size_t> peak_heap_{0};
  std::mutex failure_lock_;  ///< Held for the progress line and the failure.
  size_t written_ = 0;
  std::string failure_;
  PageFindings findings_;
  fonts::FontTally fonts_;
  size_t failure_page_ = SIZE_MAX;
  std::vector<std::unique_ptr<PdfDocument>> opened_;  ///< The threads' documents, once done.
};

}  // namespace daverova
