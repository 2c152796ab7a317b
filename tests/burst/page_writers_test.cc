// The page writers' memory budget, on a long book made of copies of a pdfTeX fixture: a
// budget too small for the documents makes the threads start again with fresh ones, which
// must change nothing in the files but the memory they held.
#include "burst/page_writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "burst/options.h"
#include "burst/pdf_document.h"
#include "burst_tools.h"

namespace daverova_test {
namespace {

// `copies` times the pages of manual.pdf (9 pages, links, bookmarks and fonts), each copy
// read on its own, so that the book's objects are all different.
std::string long_book(int copies) {
  QPDF book;
  book.emptyPDF();
  QPDFPageDocumentHelper pages(book);
  std::vector<std::unique_ptr<QPDF>> sources;
  for (int k = 0; k < copies; ++k) {
    sources.push_back(std::make_unique<QPDF>());
    sources.back()->processFile(fixture("manual.pdf").c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*sources.back()).getAllPages()) {
      pages.addPage(page, false);
    }
  }
  QPDFWriter writer(book);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// Keeps of each file written only a digest, so that the heap the writers see is their own.
class DigestDisk : public daverova::Disk {
 public:
  bool lock() override { return true; }
  daverova::ReadStatus read_whole_file(const std::string& /*name*/, std::string& bytes,
                                       std::string* /*err*/) override {
    bytes.clear();
    return daverova::ReadStatus::kNoFile;
  }
  bool probe(const std::string& /*name*/) override { return false; }
  std::unique_ptr<daverova::FileWatch> watch(const std::string& /*name*/) override {
    return nullptr;
  }
  std::unique_ptr<daverova::OutputFile> open_output(const std::string& name) override {
    return std::make_unique<Output>(digests[name]);
  }
  std::map<std::string, std::pair<uint64_t, size_t>> digests;  ///< FNV-1a and size, by name.

 private:
  class Output : public daverova::OutputFile {
   public:
    explicit Output(std::pair<uint64_t, size_t>& digest) : digest_(digest) {
      digest_ = {14695981039346656037u, 0};
    }
    bool write(std::string_view bytes) override {
      for (const char c : bytes)
        digest_.first = (digest_.first ^ static_cast<uint8_t>(c)) * 1099511628211u;
      digest_.second += bytes.size();
      return true;
    }
    bool close() override { return true; }

   private:
    std::pair<uint64_t, size_t>& digest_;
  };
};

struct Written {
  std::map<std::string, std::pair<uint64_t, size_t>> files;
  size_t restarts = 0;
  size_t peak_heap = 0;
  std::string err;
};

// `few_budget`: the budget on few threads; by default the same as on many.
Written write_all(const std::string& bytes, size_t threads, size_t budget,
                  size_t few_budget = SIZE_MAX) {
  // The first reading is the whole book's size: freed before, as the burst frees it.
  const std::shared_ptr<const daverova::PageIndex> index =
      daverova::PdfDocument(bytes, "long.pdf").index();
  daverova::BurstOptions options;
  options.input = "long.pdf";
  options.jobs = static_cast<unsigned>(threads);
  options.memory_budget = budget;
  options.few_threads_budget = few_budget == SIZE_MAX ? budget : few_budget;
  DigestDisk disk;
  std::ostringstream err;
  const auto same = [](const std::string& name) { return name; };
  daverova::PageWriters writers(bytes, index, options, disk, err, same, same);
  writers.run(threads, nullptr, [] {});
  Written out;
  EXPECT_FALSE(writers.failed()) << writers.failure();
  EXPECT_EQ(writers.written(), index->ids.size());
  out.files = disk.digests;
  out.restarts = writers.restarts();
  out.peak_heap = writers.peak_heap();
  out.err = err.str();
  return out;
}

TEST(PageWritersBudget, ASmallBudgetRestartsDocumentsAndGivesTheSameBytes) {
  const std::string bytes = long_book(40);  // 360 pages
  const Written roomy = write_all(bytes, 3, size_t{1} << 40);
  ASSERT_EQ(roomy.files.size(), 360u);
  EXPECT_EQ(roomy.restarts, 0u);
  for (const size_t threads : {1u, 3u}) {
    // One byte: every document that has read its least share of pages starts again.
    const Written tight = write_all(bytes, threads, 1);
    EXPECT_GT(tight.restarts, 0u) << threads;
    EXPECT_TRUE(tight.files == roomy.files) << threads << " threads";
    EXPECT_EQ(tight.err, roomy.err);
    // Three documents that hold the whole book against a few dozen pages each.
    if (threads == 3) {
      EXPECT_LT(tight.peak_heap, roomy.peak_heap);
    }
  }
}

// On one or two threads the larger budget holds (no document starts again under it), on more
// the other; the bytes are the same either way.
TEST(PageWritersBudget, TwoThreadsKeepTheLargerBudget) {
  const std::string bytes = long_book(40);  // 360 pages
  const Written roomy = write_all(bytes, 3, size_t{1} << 40);
  struct Case {
    size_t threads;
    bool restarts;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{4, true}}) {
    const Written written = write_all(bytes, c.threads, 1, size_t{1} << 40);
    EXPECT_EQ(written.restarts > 0, c.restarts) << c.threads << " threads";
    EXPECT_TRUE(written.files == roomy.files) << c.threads << " threads";
  }
}

}  // namespace
}  // namespace daverova_test
