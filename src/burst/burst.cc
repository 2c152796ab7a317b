#include "burst/burst.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <thread>
#include <vector>

#include "burst/doc_data.h"
#include "burst/page_copy.h"
#include "burst/pdf_document.h"
#include "burst/pdf_text.h"
#include "common/console.h"
#include "common/data_file.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/process.h"
#include "common/program.h"
#include "version.h"

namespace daverova {
namespace {

constexpr char kUsage[] = "Usage: daverova-burst [--base URL] [--jobs N] BOOK.pdf [FOLDER]";

// Gives the page file of page `index` an identifier of its own. qpdf's deterministic one
// digests the whole output (a fifth of the time of a page); this one follows from the
// document and the page number alone, which name the file's content as well. qpdf writes
// its fixed test identifier for both halves; they are overwritten in place, digit for
// digit, in the trailer at the end of the file.
void set_identifier(Buffer& file, uint64_t document, size_t index) {
  static constexpr std::string_view kStatic = "<31415926535897932384626433832795>";
  const std::string_view bytes(reinterpret_cast<const char*>(file.getBuffer()), file.getSize());
  // The mixing step of splitmix64, so that neighbouring pages get unlike identifiers.
  const auto mix = [](uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  uint64_t half[4];
  half[0] = mix(fnv1a(std::to_string(index + 1), document));
  for (int i = 1; i < 4; ++i) half[i] = mix(half[i - 1]);
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t at = bytes.size() > 1024 ? bytes.size() - 1024 : 0;
  for (int part = 0; part < 2; ++part) {
    at = bytes.find(kStatic, at);
    if (at == std::string_view::npos) return;
    unsigned char* digits = file.getBuffer() + at + 1;
    for (int i = 0; i < 32; ++i) {
      const uint64_t word = half[2 * part + i / 16];
      digits[i] = static_cast<unsigned char>(kDigits[(word >> (60 - 4 * (i % 16))) & 0xF]);
    }
    at += kStatic.size();
  }
}

// The one-page PDF of page `index`: the page and what it refers to, copied into an empty
// document, so that the bytes depend on the page alone. No object streams: they would make
// the files some 5% smaller, and the burst a third slower.
std::shared_ptr<Buffer> page_file(PdfDocument& document, size_t index, const std::string& base) {
  document.rewrite_links(index, base);
  QPDF single;
  single.setSuppressWarnings(true);
  single.emptyPDF();
  single.addPage(copy_page(document.page(index), *document.index(), single), false);
  // Resources shared with other pages may name more than this page uses: the page file
  // gets only what its content refers to.
  if (document.index()->shared_resources.at(index)) {
    QPDFPageObjectHelper(single.getAllPages().at(0)).removeUnreferencedResources();
  }
  QPDFWriter writer(single);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.setMinimumPDFVersion(document.qpdf().getPDFVersion());
  writer.write();
  std::shared_ptr<Buffer> file = writer.getBufferSharedPointer();
  set_identifier(*file, document.index()->document_hash, index);
  return file;
}

std::string open_failure(const std::string& input, const std::exception& error) {
  const auto* qpdf_error = dynamic_cast<const QPDFExc*>(&error);
  if (qpdf_error != nullptr && qpdf_error->getErrorCode() == qpdf_e_password) {
    return "Error: " + input + " is encrypted and needs a password to be opened.";
  }
  // qpdf's own text begins with the file's name again; its detail alone follows ours.
  const std::string reason = qpdf_error != nullptr ? qpdf_error->getMessageDetail() : error.what();
  return "Error: " + input + " cannot be read as a PDF: " + reason;
}

// Writes `bytes` to the output `name` through the file layer; the message on failure.
bool write_output(Disk& disk, const std::string& name, std::string_view bytes,
                  const std::string& shown, std::string* err) {
  *err = daverova::write_output(disk, name, bytes, shown);
  return err->empty();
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

// What the threads that write pages share.
struct PageWork {
  PageWork(const std::string& bytes, std::shared_ptr<const PageIndex> index,
           const BurstOptions& options, Disk& disk, std::ostream& err)
      : bytes(bytes),
        index(std::move(index)),
        options(options),
        disk(disk),
        err(err),
        page_count(this->index->ids.size()) {}

  const std::string& bytes;
  const std::shared_ptr<const PageIndex> index;
  const BurstOptions& options;
  Disk& disk;
  std::ostream& err;
  size_t page_count;
  std::atomic<bool> failed{false};
  std::atomic<bool> repaired{false};
  std::mutex output;  // the disk, the progress line and the failure
  size_t written = 0;
  // The failure of the lowest page: every page below it was taken before it and tried, so
  // the same fault gives the same message whatever the threads.
  std::string failure;
  std::vector<std::unique_ptr<PdfDocument>> readings;  // the threads' documents, once done
  size_t failure_page = SIZE_MAX;
};

// Records the failure of page `index` (of the first page of a thread for its document); the
// caller holds `work.output`.
void record_failure(PageWork& work, size_t index, const std::string& message) {
  if (work.failure.empty() || index < work.failure_page) {
    work.failure = message;
    work.failure_page = index;
  }
  work.failed = true;
}

void fail(PageWork& work, size_t index, const std::string& message) {
  const std::lock_guard<std::mutex> hold(work.output);
  record_failure(work, index, message);
}

std::string shown_name(const BurstOptions& options, const std::string& name) {
  return options.folder == "." ? name : options.folder + "/" + name;
}

// Writes page `index`; a failure is recorded, and the caller goes on with its next page.
void write_page(PageWork& work, PdfDocument& document, size_t index) {
  try {
    const std::shared_ptr<Buffer> file = page_file(document, index, work.options.base);
    std::string name;
    append_page_name(name, static_cast<int64_t>(index) + 1);
    name.append(".pdf");
    const std::string_view bytes(reinterpret_cast<const char*>(file->getBuffer()), file->getSize());
    const std::lock_guard<std::mutex> hold(work.output);
    std::string message;
    if (!write_output(work.disk, name, bytes, shown_name(work.options, name), &message)) {
      record_failure(work, index, message);
      return;
    }
    ++work.written;
    if (work.options.progress) {
      work.err << "\rWriting page " << work.written << " of " << work.page_count << std::flush;
    }
  } catch (const std::bad_alloc&) {
    fail(work, index, "Error: Out of memory.");
  } catch (const std::exception& error) {
    fail(work, index,
         "Error: Unable to write page " + std::to_string(index + 1) + " of " + work.options.input +
             ": " + error.what());
  }
}

// One thread: its own qpdf document of the input (qpdf's objects are not shared between
// threads; `first_reading`, when given, is the document to use), writing the pages from
// `first` to before `end`. Neighbouring pages lie in the same object streams, which the
// thread then reads alone. Every page is tried, also after a failure, so that the failure
// reported (the lowest page's) does not depend on the threads. The document it opened is
// handed to `work.readings`.
void write_pages(PageWork& work, size_t first, size_t end, PdfDocument* first_reading) {
  std::unique_ptr<PdfDocument> own;
  PdfDocument* document = first_reading;
  try {
    if (document == nullptr) {
      own = std::make_unique<PdfDocument>(work.bytes, work.options.input, work.index);
      document = own.get();
    }
  } catch (const std::bad_alloc&) {
    fail(work, first, "Error: Out of memory.");
    return;
  } catch (const std::exception& error) {
    fail(work, first, open_failure(work.options.input, error));
    return;
  }
  for (size_t index = first; index < end; ++index) write_page(work, *document, index);
  if (document->qpdf().anyWarnings()) work.repaired = true;
  if (own != nullptr) {
    const std::lock_guard<std::mutex> hold(work.output);
    work.readings.push_back(std::move(own));
  }
}

}  // namespace

void print_burst_usage(std::ostream& out) {
  static const char* const kLines[] = {
      kUsage,
      "",
      "Splits BOOK.pdf into one PDF per page (pg_0001.pdf, pg_0002.pdf, ...) and writes",
      "doc_data.txt, the document information, bookmarks, page media and page labels, into",
      "FOLDER (created when missing; default: the current folder), ready for daverova.",
      "Links to pages of the same document open the page's reading view (pg_NNNN.html).",
      "",
      "  --base URL  begin those links with URL (for example https://example.org/book/)",
      "              instead of leaving them relative",
      "  --jobs N    write pages on N threads (default: one per processor)",
      "  --help      print this text",
      "  --version   print the version",
  };
  for (const char* line : kLines) write_line(out, line);
}

int parse_burst_arguments(int argc, const char* const* argv, BurstOptions& options,
                          std::ostream& out, std::ostream& err) {
  std::vector<std::string> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help") {
      print_burst_usage(out);
      return 0;
    } else if (argument == "--version") {
      print_version(out, "daverova-burst");
      return 0;
    } else if ((argument == "--base" || argument == "--jobs") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (argument == "--base") {
        options.base = value;
        // A base names a folder: the page name follows a slash.
        if (!options.base.empty() && options.base.back() != '/') options.base.push_back('/');
      } else {
        if (!parse_jobs(value.c_str(), options.jobs)) {
          write_line(err, jobs_error(value.c_str()));
          write_line(err, kUsage);
          return 1;
        }
      }
    } else {
      write_line(err, "Error: Unknown option or option without its value: ", argument);
      write_line(err, kUsage);
      return 1;
    }
  }
  if (operands.empty() || operands.size() > 2) {
    write_line(err, operands.empty() ? "Error: No PDF given." : "Error: Too many arguments.");
    write_line(err, kUsage);
    return 1;
  }
  options.input = operands[0];
  if (operands.size() == 2) options.folder = operands[1];
  if (options.folder.empty()) options.folder = ".";
  return -1;
}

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
    warnings = document->qpdf().getWarnings();
  } catch (const std::bad_alloc&) {
    write_line(err, "Error: Out of memory.");
    return 1;
  } catch (const std::exception& error) {
    write_line(err, open_failure(options.input, error));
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

  if (!folder.enter(options.folder, &reason)) {
    write_line(err, "Error: Unable to create folder: " + options.folder + ": " + reason);
    return 1;
  }
  // The same lock as daverova's: a site generation and a burst never overlap in a folder.
  if (!lock_directory(disk, options.folder, err)) return 1;

  PageWork work(bytes, document->index(), options, disk, err);
  size_t threads = options.jobs != 0 ? options.jobs : usable_processors();
  if (threads > work.page_count) threads = work.page_count;
  DocumentData data;
  DocumentProblems problems;
  bool out_of_memory = false;
  {
    // Thread k writes the k-th run of neighbouring pages. This thread first reads what
    // doc_data.txt says (the reading cannot fail), meanwhile the others write theirs; its
    // own run, the first, is half as long.
    const auto bound = [&](size_t k) {
      if (k == 0 || threads == 1) return work.page_count * k / threads;
      return work.page_count * (2 * k - 1) / (2 * threads - 1);
    };
    std::vector<std::thread> pool;
    for (size_t k = 1; k < threads; ++k) {
      pool.push_back(start_worker(write_pages, std::ref(work), bound(k), bound(k + 1), nullptr));
    }
    try {
      document->read_data(data, problems);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    write_pages(work, bound(0), bound(1), document.get());
    for (std::thread& thread : pool) thread.join();
  }
  if (options.progress && work.written > 0) err << '\n' << std::flush;
  if (out_of_memory) {
    write_line(err, "Error: Out of memory.");
    return 1;
  }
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
  if (work.failed) {
    write_line(err, work.failure);
    return 1;
  }
  if (warnings.empty() && (work.repaired || document->qpdf().anyWarnings())) {
    write_line(err, "Warning: " + options.input + " has damaged objects; qpdf repaired them.");
  }

  // Page files of a longer earlier burst would be counted by daverova as pages of this one.
  std::string kept;
  count_page_files(
      [&](const std::string& name) {
        const BurstFolder::Removal removal = folder.remove(name);
        if (removal == BurstFolder::Removal::kFailed) kept = name;
        return removal == BurstFolder::Removal::kRemoved;
      },
      work.page_count + 1);
  if (!kept.empty()) {
    write_line(err, "Error: Unable to remove the earlier page file: ", shown_name(options, kept));
    return 1;
  }

  if (!write_output(disk, kBurstDataFile, format_doc_data(data),
                    shown_name(options, kBurstDataFile), &reason)) {
    write_line(err, reason);
    return 1;
  }
  if (!has_title(data)) {
    const std::string book = options.input.substr(options.input.rfind('/') + 1);
    write_line(err, "Note: " + book + " has no title; give one with: daverova " + book +
                        " -title \"...\"");
  }
  write_line(out, "Wrote " + std::to_string(work.page_count) + " page files and " + kBurstDataFile +
                      " to " + options.folder);
  if (options.exiting) {
    // The process ends next, which frees the documents at once; taking them apart object by
    // object would cost a fifth of the run. Held from a global, they are no leak.
    static auto* const left_to_the_exit = new std::vector<std::unique_ptr<PdfDocument>>();
    left_to_the_exit->push_back(std::move(document));
    for (auto& reading : work.readings) left_to_the_exit->push_back(std::move(reading));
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
  return burst(options, disk, folder, out, err);
}

}  // namespace daverova
