// What daverova-burst writes of each page, on PDFs of real producers changed through qpdf's
// library where a producer does not write the case: the rotation of a page in the burst
// data file, the links into pages that the document does not have, and the identifiers of
// the page files.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <string>
#include <vector>

#include "burst_tools.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {

namespace fs = std::filesystem;

std::string page_file(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "pg_%04d.pdf", number);
  return name;
}

// A page's /Rotate may be any multiple of 90, negative or past 360; the data file gives the
// angle from 0 to 270 that a viewer turns the page by (another angle rounded down, as a
// viewer does).
TEST(BurstPages, EveryRotationIsWrittenAsAnAngleFrom0To270) {
  const struct {
    long long rotate;
    const char* written;
  } cases[] = {{-90, "270"}, {-270, "90"}, {-180, "180"}, {450, "90"}, {-450, "270"},
               {720, "0"},   {45, "0"},    {-45, "270"},  {100, "90"}};
  TempDir dir;
  {
    QPDF pdf;
    pdf.processFile(fixture("manual.pdf").c_str());
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    ASSERT_GE(pages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      pages[i].replaceKey("/Rotate", QPDFObjectHandle::newInteger(cases[i].rotate));
    }
    // qpdf keeps the name, not a copy: it must outlive the writer.
    const std::string name = (dir.path() / "rotated.pdf").string();
    QPDFWriter writer(pdf, name.c_str());
    writer.write();
  }
  const ToolRun run = run_burst(dir.path(), {"rotated.pdf", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> rotations;
  for (const Record& record : parse_records(read_file(dir.path() / "out" / "doc_data.txt"))) {
    if (record.kind == "PageMedia") rotations.push_back(record["PageMediaRotation"]);
  }
  ASSERT_GE(rotations.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rotations[i], cases[i].written) << "/Rotate " << cases[i].rotate;
  }
}

// The first four pages of the manual keep the links of its second page into pages 5 to 9,
// which this document does not have: those links lead nowhere, with neither a destination
// nor an action left of them; the others open the reading view of their page.
TEST(BurstPages, ALinkIntoAPageTheDocumentLacksLeadsNowhere) {
  TempDir dir;
  const ToolRun run = run_burst(dir.path(), {fixture("missing-pages.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(links_of(dir.path() / "out" / page_file(2)),
            (std::multiset<std::string>{"pg_0001.html", "pg_0003.html", "pg_0003.html",
                                        "pg_0003.html", "pg_0003.html", "pg_0004.html", "nowhere",
                                        "nowhere", "nowhere", "nowhere", "nowhere", "nowhere"}));
}

// The identifier of a page file follows from its document and its page number: the same
// burst gives the same identifiers, page N of another book another one.
TEST(BurstPages, PageFilesOfTwoBooksHaveIdentifiersOfTheirOwn) {
  const auto identifiers = [](const fs::path& folder, int pages) {
    std::vector<std::string> ids;
    for (int number = 1; number <= pages; ++number) {
      QPDF single;
      single.processFile((folder / page_file(number)).c_str());
      QPDFObjectHandle id = single.getTrailer().getKey("/ID");
      EXPECT_TRUE(id.isArray() && id.getArrayNItems() == 2);
      ids.push_back(id.getArrayItem(0).getStringValue() + id.getArrayItem(1).getStringValue());
    }
    return ids;
  };
  TempDir dir;
  std::set<std::string> all;
  size_t files = 0;
  for (const char* book : {"manual.pdf", "links.pdf", "notes.pdf"}) {
    SCOPED_TRACE(book);
    for (const char* folder : {"first", "again"}) {
      const ToolRun run = run_burst(dir.path(), {fixture(book).string(), folder});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const fs::path first = dir.path() / "first";
    int pages = 0;
    while (fs::exists(first / page_file(pages + 1))) ++pages;
    ASSERT_GE(pages, 2);
    const std::vector<std::string> ids = identifiers(first, pages);
    EXPECT_EQ(identifiers(dir.path() / "again", pages), ids) << "the same burst, the same ones";
    all.insert(ids.begin(), ids.end());
    files += ids.size();
    fs::remove_all(first);
    fs::remove_all(dir.path() / "again");
  }
  EXPECT_EQ(all.size(), files) << "every page file of the three books has an identifier of its own";
}

// A page of thousands of objects (links, here) has a long cross-reference stream after the
// identifier of its page file: the identifier is still the page's own, not qpdf's fixed one.
TEST(BurstPages, APageOfThousandsOfObjectsGetsAnIdentifierOfItsOwn) {
  TempDir dir;
  const fs::path book = dir.path() / "links.pdf";
  {
    QPDF pdf;
    pdf.emptyPDF();
    for (int number = 0; number < 2; ++number) {
      QPDFObjectHandle annots = QPDFObjectHandle::newArray();
      for (int k = 0; k < 4000; ++k) {
        QPDFObjectHandle link = QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI "
            "(https://example.org/" +
            std::to_string(number * 4000 + k) + ") >> >>");
        // An appearance of its own, of a length of its own: streams lie outside the object
        // stream, each at an offset that the cross-reference stream must give.
        QPDFObjectHandle look =
            QPDFObjectHandle::newStream(&pdf, std::string(static_cast<size_t>(k * 7919 % 97), '%'));
        look.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        look.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        look.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
        link.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
        link.getKey("/AP").replaceKey("/N", look);
        annots.appendItem(pdf.makeIndirectObject(link));
      }
      QPDFObjectHandle page = pdf.makeIndirectObject(
          QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
      page.replaceKey("/Annots", annots);
      pdf.addPage(page, false);
    }
    QPDFWriter writer(pdf, book.c_str());
    writer.write();
  }
  const ToolRun run = run_burst(dir.path(), {book.string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> ids;
  for (int number = 1; number <= 2; ++number) {
    const std::string bytes = read_file(dir.path() / "out" / page_file(number));
    ASSERT_GT(bytes.size() - bytes.rfind("/ID"), 2048U) << "the identifier lies far from the end";
    QPDF single;
    single.processFile((dir.path() / "out" / page_file(number)).c_str());
    QPDFObjectHandle page = single.getAllPages().at(0);
    EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 4000);
    QPDFObjectHandle id = single.getTrailer().getKey("/ID");
    ASSERT_TRUE(id.isArray() && id.getArrayNItems() == 2);
    ids.insert(id.getArrayItem(0).getStringValue());
    ids.insert(id.getArrayItem(1).getStringValue());
  }
  EXPECT_EQ(ids.size(), 4U);
  EXPECT_EQ(ids.count(QUtil::hex_decode("31415926535897932384626433832795")), 0U);
}

// An entry whose value reads as null (a reference to an object the file does not have) is
// no entry: the page file leaves it out, of the page and of a stream's dictionary alike, and
// an array keeps such an item in its place.
TEST(BurstPages, AnEntryThatReadsAsNullIsNoEntryOfThePageFile) {
  TempDir dir;
  const fs::path book = dir.path() / "nulls.pdf";
  {
    // qpdf's writer leaves out what reads as null: a name of the reference's length stands
    // for it, replaced in the written bytes, with no object in an object stream.
    QPDF pdf;
    pdf.processFile(fixture("manual.pdf").c_str());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    QPDFObjectHandle none = QPDFObjectHandle::newName("/NoObject0");
    page.replaceKey("/PieceInfo", none);
    page.replaceKey("/Dur", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(1), none,
                                                        QPDFObjectHandle::newInteger(2)}));
    QPDFPageObjectHelper(page).getPageContents().at(0).getDict().replaceKey("/DL", none);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    int replaced = 0;
    for (size_t at = bytes.find("/NoObject0"); at != std::string::npos;
         at = bytes.find("/NoObject0", at)) {
      bytes.replace(at, 10, "99999 0 R ");
      ++replaced;
    }
    ASSERT_EQ(replaced, 3);
    write_file(book, bytes);
  }
  {
    // The book holds the entries, as references.
    QPDF pdf;
    pdf.processFile(book.c_str());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    ASSERT_EQ(page.getDictAsMap().count("/PieceInfo"), 1U);
    ASSERT_EQ(
        QPDFPageObjectHelper(page).getPageContents().at(0).getDict().getDictAsMap().count("/DL"),
        1U);
  }
  const ToolRun run = run_burst(dir.path(), {book.string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  QPDF single;
  single.processFile((dir.path() / "out" / page_file(1)).c_str());
  QPDFObjectHandle page = single.getAllPages().at(0);
  EXPECT_EQ(page.getDictAsMap().count("/PieceInfo"), 0U);
  EXPECT_EQ(
      QPDFPageObjectHelper(page).getPageContents().at(0).getDict().getDictAsMap().count("/DL"), 0U);
  QPDFObjectHandle items = page.getKey("/Dur");
  ASSERT_TRUE(items.isArray());
  ASSERT_EQ(items.getArrayNItems(), 3);
  EXPECT_EQ(items.getArrayItem(0).getIntValue(), 1);
  EXPECT_TRUE(items.getArrayItem(1).isNull());
  EXPECT_EQ(items.getArrayItem(2).getIntValue(), 2);
}

}  // namespace
}  // namespace daverova_test
