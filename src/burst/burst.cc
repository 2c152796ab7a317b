#include "burst/burst.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <qpdf/QPDFExc.hh>
#include <string>
#include <thread>
#include <vector>

#include "burst/doc_data.h"
#include "burst/failures.h"
#include "burst/heap.h"
#include "burst/interrupts.h"
#include "burst/page_writers.h"
#include "burst/pdf_document.h"
#include "burst/staging.h"
#include "common/console.h"
#include "common/data_file.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/program.h"

namespace daverova {
namespace {

std::string shown_name(const BurstOptions& options, const std::string& name) {
  return options.folder == "." ? name : options.folder + "/" + name;
}

void report_data_problems(const BurstOptions& options, const DocumentProblems& problems,
                          std::ostream& err) {
  if (problems.loop) {
    write_line(err, "Warning: The outline of " + options.input +
                        " leads back to an earlier bookmark; each bookmark is listed once.");
  }
  if (problems.unresolved > 0) {
    write_line(err, "Warning: " + std::to_string(problems.unresolved) + " bookmark(s) of " +
                        options.input +
                        " open no page of it; each opens the page of the bookmark before it.");
  }
  if (problems.too_deep > 0) {
    write_line(err, "Warning: " + std::to_string(problems.too_deep) + " bookmark(s) of " +
                        options.input + " lie deeper than " + std::to_string(kMaxBookmarkLevel) +
                        " levels; each is listed at level " + std::to_string(kMaxBookmarkLevel) +
                        ".");
  }
  for (const std::string& part : problems.unreadable) {
    write_line(err, "Warning: The " + part + " of " + options.input +
                        " cannot be read; doc_data.txt goes without it.");
  }
}

// Whether the document information gives a title, as daverova reads it: a key that is
// "title" in any case, with a value.
bool has_title(const DocumentData& data) {
  for (const InfoEntry& entry : data.info) {
    std::string key = entry.key;
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    if (key == "title" && !entry.value.empty()) return true;
  }
  return false;
}

// The summary's lines on what the pages lost and what they lead to.
void report_findings(const PageFindings& findings, std::ostream& out) {
  if (findings.actions_removed > 0 || findings.addresses_removed > 0) {
    write_line(out, "Removed " + std::to_string(findings.actions_removed) +
                        " action(s) that run or send something (JavaScript, Launch, forms, ...) "
                        "and " +
                        std::to_string(findings.addresses_removed) +
                        " link(s) to addresses other than http:, https:, mailto: or the site's.");
  }
  if (!findings.other_files.empty()) {
    std::string files;
    for (const std::string& file : findings.other_files) {
      files += (files.empty() ? "" : ", ") + file;
    }
    write_line(out, "Links lead into other PDFs, which the site needs beside its pages: " + files);
  }
}

// Enters the folder, takes its lock, finishes or undoes what an interrupted burst left, checks
// that no folder stands at the name of an output of a burst of `pages` pages, and makes the
// staging folder. False after a failure reported on `err`.
bool prepare_folder(const BurstOptions& options, size_t pages, Disk& disk, BurstFolder& folder,
                    Staging& staging, std::ostream& err) {
  std::string reason;
  if (!folder.enter(options.folder, &reason)) {
    write_line(err, "Error: Unable to create folder: " + options.folder + ": " + reason);
    return false;
  }
  // The same lock as daverova's: a site generation and a burst never overlap in a folder.
  if (!lock_directory(disk, options.folder, err)) return false;
  switch (staging.recover(&reason)) {
    case Staging::Recovery::kFinished:
      write_line(err, "Warning: The last burst in " + options.folder +
                          " was interrupted while it put its files in place; it is finished now.");
      break;
    case Staging::Recovery::kFailed:
      write_line(err, "Error: Unable to finish the interrupted burst in " + options.folder + ": " +
                          reason);
      return false;
    case Staging::Recovery::kNothing:
    case Staging::Recovery::kRemoved:
      break;
  }
  // What stands in the way of the last step is found before anything is written.
  for (size_t page = 1; page <= pages + 1; ++page) {
    const std::string name = page <= pages ? page_name(static_cast<int64_t>(page)) + ".pdf"
                                           : std::string(kBurstDataFile);
    if (folder.blocked(name)) {
      write_line(err, "Error: Unable to open output file: " + shown_name(options, name));
      return false;
    }
  }
  if (!staging.begin(&reason)) {
    write_line(err, "Error: Unable to create folder: " + shown_name(options, kBurstStagingFolder) +
                        ": " + reason);
    return false;
  }
  return true;
}

}  // namespace

int burst(const BurstOptions& options, Disk& disk, BurstFolder& folder, std::ostream& out,
          std::ostream& err) {
  // The input is read whole first: every thread opens its own document from these bytes,
  // and the folder is only touched once they are known to be a PDF.
  std::string bytes;
  std::string reason;
  const ReadStatus read = disk.read_whole_file(options.input, bytes, &reason);
  if (read != ReadStatus::kRead) {
    // No regular file at the name says it all; otherwise the system's reason follows.
    write_line(err, "Error: Unable to read: " + options.input +
                        (read == ReadStatus::kNoFile || reason.empty() ? "" : ": " + reason));
    return 1;
  }
  std::vector<QPDFExc> warnings;
  std::unique_ptr<PdfDocument> document;
  try {
    document = std::make_unique<PdfDocument>(bytes, options.input);
    take_warnings(document->qpdf(), &warnings);
  } catch (const std::bad_alloc&) {
    write_line(err, "Error: Out of memory.");
    return 1;
  } catch (const std::exception& error) {
    write_line(err, says_out_of_memory(error.what()) ? "Error: Out of memory."
                                                     : open_failure(options.input, error));
    return 1;
  }
  if (document->page_count() == 0) {
    write_line(err, "Error: " + options.input + " has no pages.");
    return 1;
  }
  if (!warnings.empty()) {
    write_line(err, "Warning: " + options.input +
                        " is damaged and was repaired: " + warnings.front().getMessageDetail());
  }

  if (document->index()->dests_damaged) {
    write_line(err, "Warning: The named destinations of " + options.input +
                        " cannot all be read; links and bookmarks to the others open no page.");
  }

  Staging staging(folder, disk);
  if (!prepare_folder(options, document->page_count(), disk, folder, staging, err)) return 1;
  reach(Moment::kStaged);

  PageWriters writers(
      bytes, document->index(), options, disk, err,
      [](const std::string& name) { return Staging::staged(name); },
      [&options](const std::string& name) { return shown_name(options, name); });
  const size_t page_count = document->page_count();
  // No more threads than processors: each holds a document of its own, whose least size (its
  // table of objects, some 10 MB on a book of 2,400 pages) the budget cannot take back, so
  // that more threads add memory (the reference manual on 15 processors: 292 MB with 15
  // threads, 422 MB with 30, 666 MB with 60) and no speed.
  size_t threads = options.jobs != 0 ? options.jobs : usable_processors();
  threads = std::min<size_t>(threads, usable_processors());
  if (threads > page_count) threads = page_count;
  tune_heap(threads);
  DocumentData data;
  DocumentProblems problems;
  bool out_of_memory = false;
  bool repaired_first = false;
  // doc_data.txt depends on the document alone, not on the page files: it is staged as soon
  // as it is read, while the pages are written, so that a caller watching the staging folder
  // (daverova-site) can fill the templates meanwhile. Its failure is told after the pages'.
  bool data_staged = false;
  std::string data_failure;
  // With one thread, the first reading writes the pages. With more, each writes with a
  // document of its own, within the memory budget, and the first reading, which has read
  // every page object (and with them the object streams) and so is the whole document's
  // size, is freed by the calling thread while the others begin: taking it apart costs
  // about as much as reading it, and no other thread waits for it. What it held is given
  // back to the system, which could not give it to the other threads' arenas while they
  // grow.
  const auto read_data = [&] {
    try {
      document->read_data(data, problems);
      repaired_first = document->warned();
      // Under the folder's lock like the pages: an interrupt meanwhile removes the staging
      // folder whole, with nothing begun in it behind its back.
      data_staged = staging.write(kBurstDataFile, format_doc_data(data),
                                  shown_name(options, kBurstDataFile), &data_failure);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    if (data_staged) reach(Moment::kDataStaged);
  };
  if (threads == 1) {
    writers.run(1, document.get(), read_data);
  } else {
    writers.run(threads, nullptr, [&] {
      read_data();
      document.reset();
      release_free_memory();
    });
  }
  if (options.progress && writers.written() > 0) err << '\n' << std::flush;
  if (out_of_memory) {
    staging.abandon();
    write_line(err, "Error: Out of memory.");
    return 1;
  }
  report_data_problems(options, problems, err);
  if (writers.failed()) {
    staging.abandon();
    write_line(err, writers.failure());
    return 1;
  }
  if (!writers.findings().without_links.empty()) {
    std::string pages;
    size_t listed = 0;
    for (const size_t page : writers.findings().without_links) {
      if (++listed > 10) {
        pages += ", ...";
        break;
      }
      pages += (pages.empty() ? "" : ", ") + std::to_string(page + 1);
    }
    write_line(err, "Warning: The links of " +
                        std::to_string(writers.findings().without_links.size()) + " page(s) of " +
                        options.input + " cannot be read (page " + pages +
                        "); those pages go without links.");
  }
  if (warnings.empty() &&
      (writers.repaired() || repaired_first || (document != nullptr && document->warned()))) {
    write_line(err, "Warning: " + options.input + " has damaged objects; qpdf repaired them.");
  }

  reach(Moment::kPagesWritten);
  if (!data_staged) {
    staging.abandon();
    write_line(err, data_failure);
    return 1;
  }
  if (!staging.put_in_place(page_count, &reason)) {
    staging.abandon();
    write_line(err, "Error: Unable to put the files in place in " + options.folder + ": " + reason +
                        "; the next burst there finishes it.");
    return 1;
  }
  reach(Moment::kDone);
  // An empty hint: the caller gives the title itself.
  const bool title_given = options.title_hint.has_value() && options.title_hint->empty();
  if (!has_title(data) && !title_given) {
    const std::string book = options.input.substr(options.input.rfind('/') + 1);
    write_line(err, "Note: " + book + " has no title; give one with: " +
                        options.title_hint.value_or("daverova " + book + " -title \"...\""));
  }
  for (const std::string& warning : writers.fonts().warnings()) write_line(err, warning);
  const int kept_whole = writers.fonts().kept_whole();
  write_line(out,
             "Wrote " + std::to_string(page_count) + " page files and " + kBurstDataFile + " to " +
                 options.folder +
                 (kept_whole > 0 ? "; " + std::to_string(kept_whole) + " font(s) kept whole" : ""));
  report_findings(writers.findings(), out);
  if (options.exiting) {
    // The process ends next, which frees the documents at once; taking them apart object by
    // object would cost a fifth of the run. Held from a global, they are no leak.
    static auto* const left_to_the_exit = new std::vector<std::unique_ptr<PdfDocument>>();
    if (document != nullptr) left_to_the_exit->push_back(std::move(document));
    writers.hand_over_documents(*left_to_the_exit);
  }
  return finish_output(0, out, err);
}

int run_burst(int argc, const char* const* argv, Disk& disk, BurstFolder& folder, std::ostream& out,
              std::ostream& err, bool progress) {
  BurstOptions options;
  const int status = parse_burst_arguments(argc, argv, options, out, err);
  if (status >= 0) return status;
  options.progress = progress;
  options.exiting = true;
  options.title_hint = title_hint_from_environment();
  try {
    return burst(options, disk, folder, out, err);
  } catch (...) {
    // Out of memory between the steps that catch it: the caller says so; the folder stays
    // as it was.
    remove_staging_now();
    throw;
  }
}

}  // namespace daverova
