// daverova-burst on PDFs of real producers (pdflatex with hyperref, groff) and on damaged,
// encrypted and empty ones, run as a program in fresh folders. The burst data file is
// checked record by record against what `qpdf --json` reads from the same PDF; the page
// files through qpdf's library; and daverova is run on the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "burst_tools.h"
#include "common/posix_disk.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {
namespace fs = std::filesystem;

// A bookmark as qpdf's JSON gives it: title, level and the 1-based page its destination
// names (0 when that object is no page of the document).
struct Outline {
  std::string title;
  int level;
  int page;
};

// The page objects of `json` ("51 0 R") with their 1-based numbers.
std::map<std::string, int> page_numbers(const JSON& json) {
  std::map<std::string, int> numbers;
  int number = 0;
  for (const JSON& page : items(members(json).at("pages"))) {
    numbers[text(members(page).at("object"))] = ++number;
  }
  return numbers;
}

// The outline depth first, without recursion: the kids of an item come before its next
// sibling.
std::vector<Outline> flatten(const JSON& outlines, const std::map<std::string, int>& pages) {
  std::vector<Outline> out;
  std::vector<std::pair<JSON, int>> pending;
  const auto push_all = [&](const JSON& list, int level) {
    const std::vector<JSON> all = items(list);
    for (auto it = all.rbegin(); it != all.rend(); ++it) pending.emplace_back(*it, level);
  };
  push_all(outlines, 1);
  while (!pending.empty()) {
    const auto [item, level] = pending.back();
    pending.pop_back();
    auto fields = members(item);
    JSON dest = fields.at("dest");
    // A named destination may be a dictionary holding the array under /D.
    if (dest.isDictionary()) dest = members(dest).at("/D");
    int page = 0;
    if (dest.isArray()) {
      const auto found = pages.find(text(items(dest).at(0)));
      if (found != pages.end()) page = found->second;
    }
    out.push_back({text(fields.at("title")), level, page});
    push_all(fields.at("kids"), level + 1);
  }
  return out;
}

// The entries of a burst folder, without the lock file that the file layer leaves there for
// every later run (daverova's and the burst's) to lock.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names = list_dir(dir);
  names.erase(std::remove(names.begin(), names.end(), daverova::PosixDisk::kLockFile), names.end());
  return names;
}

std::vector<Record> records_of(const std::vector<Record>& all, const std::string& kind) {
  std::vector<Record> out;
  for (const Record& record : all) {
    if (record.kind == kind) out.push_back(record);
  }
  return out;
}

// The value of the object `reference` ("142 0 R") in qpdf's JSON.
std::map<std::string, JSON> object_value(const JSON& json, const std::string& reference) {
  const auto objects = members(items(members(json).at("qpdf")).at(1));
  return members(members(objects.at("obj:" + reference)).at("value"));
}

std::string hex_of(const std::string& qpdf_string) {
  return qpdf_string.rfind("b:", 0) == 0 ? qpdf_string.substr(2) : "<not binary>";
}

const char* style_name(const std::string& style) {
  if (style == "/D") return "DecimalArabicNumerals";
  if (style == "/R") return "UppercaseRomanNumerals";
  if (style == "/r") return "LowercaseRomanNumerals";
  if (style == "/A") return "UppercaseLetters";
  if (style == "/a") return "LowercaseLetters";
  return "NoNumber";
}

// Bursts `pdf` into `dir`/out and returns the records of its doc_data.txt.
std::vector<Record> burst_records(const TempDir& dir, const fs::path& pdf, ToolRun* run) {
  *run = run_burst(dir.path(), {pdf.string(), "out"});
  EXPECT_EQ(run->status, 0) << run->err;
  return parse_records(read_file(dir.path() / "out" / "doc_data.txt"));
}

// Checks every record of `records` against qpdf's reading of `pdf`. Bookmarks whose page
// qpdf finds no page of the document must carry the page of the bookmark before them.
void expect_matches_qpdf(const std::vector<Record>& records, const fs::path& pdf) {
  const JSON json = qpdf_json(pdf);
  const auto top = members(json);
  const auto objects = members(items(top.at("qpdf")).at(1));
  const auto trailer_value = members(members(objects.at("trailer")).at("value"));

  // Information: every string of the dictionary, once, decoded; nothing else.
  std::map<std::string, std::string> expected_info;
  if (trailer_value.count("/Info") != 0) {
    for (const auto& [key, value] : object_value(json, text(trailer_value.at("/Info")))) {
      const std::string string = text(value);
      if (string.rfind("u:", 0) == 0 || string.rfind("b:", 0) == 0) {
        expected_info[key.substr(1)] = pdf_string_utf8(string);
      }
    }
  }
  std::map<std::string, std::string> info;
  for (const Record& record : records_of(records, "Info")) {
    EXPECT_EQ(record.fields.size(), 2U);
    EXPECT_TRUE(info.emplace(record["InfoKey"], unescape(record["InfoValue"])).second)
        << "twice: " << record["InfoKey"];
  }
  EXPECT_EQ(info, expected_info);

  // Identifiers and page count, outside any record.
  const Record& loose = records.at(0);
  if (trailer_value.count("/ID") != 0) {
    const auto id = items(trailer_value.at("/ID"));
    EXPECT_EQ(loose["PdfID0"], hex_of(text(id.at(0))));
    EXPECT_EQ(loose["PdfID1"], hex_of(text(id.at(1))));
  } else {
    EXPECT_EQ(loose["PdfID0"], "<none>");
  }
  const auto pages = page_numbers(json);
  EXPECT_EQ(loose["NumberOfPages"], std::to_string(pages.size()));

  // Bookmarks, depth first.
  const std::vector<Outline> outline = flatten(top.at("outlines"), pages);
  const std::vector<Record> bookmarks = records_of(records, "Bookmark");
  ASSERT_EQ(bookmarks.size(), outline.size());
  int previous_page = 1;
  for (size_t i = 0; i < outline.size(); ++i) {
    SCOPED_TRACE("bookmark " + std::to_string(i + 1) + ": " + outline[i].title);
    EXPECT_EQ(unescape(bookmarks[i]["BookmarkTitle"]), outline[i].title);
    EXPECT_EQ(bookmarks[i]["BookmarkLevel"], std::to_string(outline[i].level));
    const int page = outline[i].page != 0 ? outline[i].page : previous_page;
    EXPECT_EQ(bookmarks[i]["BookmarkPageNumber"], std::to_string(page));
    previous_page = page;
  }

  // Page media, from each page object or the page-tree node it inherits from.
  const std::vector<Record> media = records_of(records, "PageMedia");
  ASSERT_EQ(media.size(), pages.size());
  for (const auto& [reference, number] : pages) {
    SCOPED_TRACE("page " + std::to_string(number));
    auto node = object_value(json, reference);
    while (node.count("/MediaBox") == 0 && node.count("/Parent") != 0) {
      node = object_value(json, text(node.at("/Parent")));
    }
    std::string rect;
    for (const JSON& value : items(node.at("/MediaBox"))) {
      rect += (rect.empty() ? "" : " ") + text(value);
    }
    const Record& record = media.at(static_cast<size_t>(number) - 1);
    EXPECT_EQ(record["PageMediaNumber"], std::to_string(number));
    EXPECT_EQ(record["PageMediaRect"], rect);
    const auto page = object_value(json, reference);
    EXPECT_EQ(record["PageMediaRotation"],
              page.count("/Rotate") != 0 ? text(page.at("/Rotate")) : "0");
  }

  // Page labels.
  std::vector<Record> labels = records_of(records, "PageLabel");
  const auto expected_labels =
      top.count("pagelabels") != 0 ? items(top.at("pagelabels")) : std::vector<JSON>{};
  ASSERT_EQ(labels.size(), expected_labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto fields = members(expected_labels[i]);
    const auto label = members(fields.at("label"));
    EXPECT_EQ(labels[i]["PageLabelNewIndex"],
              std::to_string(std::stoi(text(fields.at("index"))) + 1));
    EXPECT_EQ(labels[i]["PageLabelStart"], label.count("/St") ? text(label.at("/St")) : "1");
    EXPECT_EQ(unescape(labels[i]["PageLabelPrefix"]),
              label.count("/P") ? pdf_string_utf8(text(label.at("/P"))) : "<none>");
    EXPECT_EQ(labels[i]["PageLabelNumStyle"],
              style_name(label.count("/S") ? text(label.at("/S")) : ""));
  }
}

TEST(BurstTest, DocDataOfRealProducersAgreesWithQpdf) {
  for (const char* name : {"manual.pdf", "notes.pdf"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ToolRun run;
    const std::vector<Record> records = burst_records(dir, fixture(name), &run);
    EXPECT_EQ(run.err, "");
    expect_matches_qpdf(records, fixture(name));
  }
}

// What the fixtures hold, so that the comparison above cannot pass on an empty outline:
// levels to four, every label style, a prefix, PDFDocEncoding and UTF-16 information.
TEST(BurstTest, TheManualHasWhatTheComparisonNeeds) {
  TempDir dir;
  ToolRun run;
  const std::vector<Record> records = burst_records(dir, fixture("manual.pdf"), &run);
  std::set<std::string> levels;
  for (const Record& record : records_of(records, "Bookmark"))
    levels.insert(record["BookmarkLevel"]);
  EXPECT_EQ(levels, (std::set<std::string>{"1", "2", "3", "4"}));
  std::vector<std::string> styles;
  for (const Record& record : records_of(records, "PageLabel")) {
    styles.push_back(record["PageLabelNumStyle"] + "/" + record["PageLabelPrefix"]);
  }
  EXPECT_EQ(styles, (std::vector<std::string>{
                        "LowercaseRomanNumerals/<none>", "DecimalArabicNumerals/<none>",
                        "UppercaseRomanNumerals/<none>", "LowercaseLetters/<none>",
                        "UppercaseLetters/<none>", "DecimalArabicNumerals/A-", "NoNumber/Index"}));
  std::map<std::string, std::string> info;
  for (const Record& record : records_of(records, "Info"))
    info[record["InfoKey"]] = record["InfoValue"];
  // The title and author are PDFDocEncoding, the subject UTF-16 (see make-fixtures).
  EXPECT_EQ(info["Title"], "Rock Pools &amp; Shores &#8212; a caf&#233; guide &lt;2nd ed.&gt;");
  EXPECT_EQ(info["Author"], "Zo&#235; &#209;&#250;&#241;ez");
  EXPECT_EQ(info["Subject"], "Tides &#8594; zones");
}

// The information entries come in the order in which the file writes them (qpdf sorts
// them).
TEST(BurstTest, InformationInTheOrderOfTheFile) {
  TempDir dir;
  ToolRun run;
  const std::vector<Record> records = burst_records(dir, fixture("manual.pdf"), &run);
  std::vector<std::string> keys;
  for (const Record& record : records_of(records, "Info")) keys.push_back(record["InfoKey"]);
  // pdfTeX writes its own entries around those of hyperref, in this order.
  const std::string bytes = read_file(fixture("manual.pdf"));
  const size_t start = bytes.find("/Producer");
  ASSERT_NE(start, std::string::npos);
  std::vector<std::pair<size_t, std::string>> positions;
  for (const std::string& key : keys) positions.emplace_back(bytes.find("/" + key, start), key);
  std::sort(positions.begin(), positions.end());
  std::vector<std::string> in_file;
  for (const auto& [position, key] : positions) in_file.push_back(key);
  EXPECT_EQ(keys, in_file);
  EXPECT_FALSE(std::is_sorted(keys.begin(), keys.end()));
}

// The decoded content of a page, all its content streams one after the other.
std::string content_of(QPDFObjectHandle page) {
  std::string content;
  QPDFObjectHandle contents = page.getKey("/Contents");
  const std::vector<QPDFObjectHandle> streams =
      contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
  for (QPDFObjectHandle stream : streams) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return content;
}

std::set<std::string> fonts_of(QPDFObjectHandle page) {
  std::set<std::string> fonts;
  QPDFObjectHandle dict = page.getKey("/Resources").getKey("/Font");
  if (!dict.isDictionary()) return fonts;
  for (const std::string& key : dict.getKeys()) {
    fonts.insert(dict.getKey(key).getKey("/BaseFont").getName());
  }
  return fonts;
}

// Where the manual's links lead, from its LaTeX source: the preface refers to the zones
// (page 4) twice, the table of contents names every section, page 3 links the first page,
// the web and another file, and so on.
TEST(BurstTest, LinksIntoTheDocumentOpenTheReadingViewOfTheirPage) {
  struct Case {
    int page;
    std::multiset<std::string> links;
  };
  const Case cases[] = {
      {1, {"pg_0004.html", "pg_0004.html"}},
      {2,
       {"pg_0001.html", "pg_0003.html", "pg_0003.html", "pg_0003.html", "pg_0003.html",
        "pg_0004.html", "pg_0005.html", "pg_0005.html", "pg_0006.html", "pg_0007.html",
        "pg_0008.html", "pg_0009.html"}},
      // The link into another PDF opens that file, which the site needs beside its pages.
      {3, {"pg_0001.html", "https://example.org/tides", "other.pdf#page=1"}},
      {4, {"pg_0003.html", "pg_0003.html"}},
      {5, {}},
      {8, {"pg_0004.html"}},
      {9, {"pg_0003.html"}},
  };
  for (const bool with_base : {false, true}) {
    TempDir dir;
    std::vector<std::string> args{fixture("manual.pdf").string(), "out"};
    if (with_base) args.insert(args.begin(), {"--base", "https://example.org/book"});
    const ToolRun run = run_burst(dir.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const Case& c : cases) {
      SCOPED_TRACE("page " + std::to_string(c.page) + (with_base ? " with --base" : ""));
      std::multiset<std::string> expected;
      for (const std::string& link : c.links) {
        const bool relative = link.rfind("https:", 0) != 0;
        expected.insert(with_base && relative ? "https://example.org/book/" + link : link);
      }
      char name[32];
      std::snprintf(name, sizeof name, "pg_%04d.pdf", c.page);
      EXPECT_EQ(links_of(dir.path() / "out" / name), expected);
    }
  }
}

TEST(BurstTest, GroffLinksToExplicitDestinations) {
  TempDir dir;
  const ToolRun run = run_burst(dir.path(), {fixture("notes.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(links_of(dir.path() / "out" / "pg_0001.pdf"),
            (std::multiset<std::string>{"pg_0002.html", "https://example.org/currents"}));
  EXPECT_EQ(links_of(dir.path() / "out" / "pg_0002.pdf"),
            (std::multiset<std::string>{"pg_0001.html"}));
}

// Each page file is a whole PDF of one page, with the fonts of that page and no others, no
// object of another page, and streams that decode (also from an encrypted input, whose
// streams are written decrypted).
TEST(BurstTest, PageFilesHoldOnePageAndItsOwnFonts) {
  for (const char* input : {"manual.pdf", "encrypted-owner.pdf"}) {
    SCOPED_TRACE(input);
    TempDir dir;
    const ToolRun run = run_burst(dir.path(), {fixture(input).string(), "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    QPDF whole;
    whole.processFile(fixture(input).c_str());
    std::vector<QPDFObjectHandle> pages = whole.getAllPages();
    std::set<std::string> identifiers;  // of the page files, both halves
    for (size_t i = 0; i < pages.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "pg_%04zu.pdf", i + 1);
      SCOPED_TRACE(name);
      QPDF single;
      single.processFile((dir.path() / "out" / name).c_str());
      EXPECT_FALSE(single.isEncrypted());
      ASSERT_EQ(single.getAllPages().size(), 1U);
      QPDFObjectHandle page = single.getAllPages()[0];
      EXPECT_EQ(fonts_of(page), fonts_of(pages[i]));
      EXPECT_FALSE(fonts_of(pages[i]).empty());
      int page_objects = 0;
      for (QPDFObjectHandle object : single.getAllObjects()) {
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) {
          ++page_objects;
        }
        if (object.isStream()) {
          EXPECT_NO_THROW(object.getStreamData(qpdf_dl_generalized));
        }
      }
      EXPECT_EQ(page_objects, 1);
      EXPECT_FALSE(single.anyWarnings());
      QPDFObjectHandle id = single.getTrailer().getKey("/ID");
      ASSERT_TRUE(id.isArray() && id.getArrayNItems() == 2);
      identifiers.insert(id.getArrayItem(0).getStringValue());
      identifiers.insert(id.getArrayItem(1).getStringValue());
      // The content, decoded, is the page's own: its filters came with its bytes.
      EXPECT_EQ(content_of(page), content_of(pages[i]));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "pg_0010.pdf"));
    // Each page file has an identifier of its own, neither qpdf's fixed one nor another's.
    EXPECT_EQ(identifiers.size(), 2 * pages.size());
    EXPECT_EQ(identifiers.count(QUtil::hex_decode("31415926535897932384626433832795")), 0U);
  }
}

// groff's pages inherit one set of fonts from the page tree: each page file keeps the fonts
// its content selects (Tf) and no other.
TEST(BurstTest, SharedResourcesTrimmedToWhatThePageUses) {
  TempDir dir;
  const ToolRun run = run_burst(dir.path(), {fixture("notes.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::set<std::string>> fonts;
  for (const char* name : {"pg_0001.pdf", "pg_0002.pdf", "pg_0003.pdf"}) {
    SCOPED_TRACE(name);
    QPDF single;
    single.processFile((dir.path() / "out" / name).c_str());
    QPDFObjectHandle page = single.getAllPages().at(0);
    std::set<std::string> named;
    QPDFObjectHandle dict = page.getKey("/Resources").getKey("/Font");
    if (dict.isDictionary()) named = dict.getKeys();
    std::set<std::string> selected;
    const std::string content = content_of(page);
    // "/F36 10 Tf": the name two words before each Tf.
    std::istringstream words(content);
    std::vector<std::string> last(3);
    for (std::string word; words >> word;) {
      last = {last[1], last[2], word};
      if (word == "Tf" && last[0].rfind('/', 0) == 0) selected.insert(last[0]);
    }
    EXPECT_EQ(named, selected);
    fonts.push_back(named);
  }
  // The first page selects fewer fonts than the tree holds, so that trimming shows.
  EXPECT_LT(fonts[0].size(), fonts[1].size());
}

// The bytes written do not depend on the number of threads, nor on the time of the run (the
// identifier of a page file comes from its content; qpdf would otherwise take the time, to
// the second, hence the pause).
TEST(BurstTest, SameBytesWhateverTheNumberOfThreads) {
  TempDir dir;
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "3", "16"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    if (!first.empty()) sleep(1);
    const std::string folder = std::string("out-") + jobs;
    const ToolRun run =
        run_burst(dir.path(), {"--jobs", jobs, fixture("manual.pdf").string(), folder});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> files;
    for (const std::string& name : listing(dir.path() / folder)) {
      files[name] = read_file(dir.path() / folder / name);
    }
    EXPECT_EQ(files.size(), 10U);
    if (first.empty()) first = files;
    EXPECT_TRUE(files == first);
  }
}

// An annotation that names another page as its own (a damaged file) brings nothing of that
// page into the page file.
TEST(BurstTest, NothingOfAnotherPageComesAlong) {
  TempDir dir;
  {
    QPDF pdf;
    pdf.processFile(fixture("links.pdf").c_str());
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    QPDFObjectHandle annots = pages.at(0).getKey("/Annots");
    ASSERT_TRUE(annots.isArray());
    QPDFObjectHandle annot = annots.getArrayItem(0);
    annot.replaceKey("/P", pages.at(2));
    // qpdf keeps the name, not a copy: it must outlive the writer.
    const std::string name = (dir.path() / "wrong-parent.pdf").string();
    QPDFWriter writer(pdf, name.c_str());
    writer.write();
  }
  const ToolRun run = run_burst(dir.path(), {"wrong-parent.pdf", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  QPDF single;
  single.processFile((dir.path() / "out" / "pg_0001.pdf").c_str());
  int page_objects = 0;
  for (QPDFObjectHandle object : single.getAllObjects()) {
    if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) ++page_objects;
  }
  EXPECT_EQ(page_objects, 1);
  EXPECT_EQ(links_of(dir.path() / "out" / "pg_0001.pdf"),
            (std::multiset<std::string>{"pg_0003.html"}));
}

// daverova reads the burst: the title in the settings, the pages counted, and a table of
// contents that follows the outline.
TEST(BurstTest, DaverovaBuildsTheSiteOfTheBurst) {
  TempDir dir;
  ToolRun run;
  const std::vector<Record> records = burst_records(dir, fixture("manual.pdf"), &run);
  const fs::path site = dir.path() / "out";
  fs::copy(DAVEROVA_DEFAULT_SKIN_DIR, site / "templates", fs::copy_options::recursive);
  const ToolRun daverova = run_tool(site, {DAVEROVA_BINARY, "manual.pdf"});
  ASSERT_EQ(daverova.status, 0) << daverova.err;
  EXPECT_EQ(daverova.err, "");
  EXPECT_NE(daverova.out.find(
                "   title = Rock Pools &amp; Shores &#8212; a caf&#233; guide &lt;2nd ed.&gt;\n"),
            std::string::npos)
      << daverova.out;
  EXPECT_NE(daverova.out.find("Number of PDF page counted: 9\n"), std::string::npos);

  const std::string body = read_file(site / "index.body.html");
  // Each entry: <div class="li-N"><a href="pg_NNNN.html" target="_top">Title</a>.
  std::vector<std::string> shown;
  const std::string open = "<div class=\"li-";
  for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
    const size_t level_end = body.find('"', at + open.size());
    const size_t href = body.find("<a href=\"", level_end);
    const size_t href_end = body.find(".html\" target=\"_top\">", href);
    const size_t title = body.find('>', href_end) + 1;
    const size_t title_end = body.find("</a>", title);
    ASSERT_TRUE(level_end != std::string::npos && href == level_end + 2 &&
                href_end != std::string::npos && title_end != std::string::npos)
        << body.substr(at, 200);
    shown.push_back(body.substr(at + open.size(), level_end - at - open.size()) + " " +
                    body.substr(href + 9, href_end - href - 9) + " " +
                    body.substr(title, title_end - title));
  }
  std::vector<std::string> expected;
  for (const Record& record : records_of(records, "Bookmark")) {
    char page[32];
    std::snprintf(page, sizeof page, "pg_%04d", std::stoi(record["BookmarkPageNumber"]));
    expected.push_back(std::to_string(std::stoi(record["BookmarkLevel"]) - 1) + " " + page + " " +
                       record["BookmarkTitle"]);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(expected.size(), 12U);
}

// Pages of a longer earlier burst go, as far as daverova would count them; links planted at output
// names are replaced, never followed; the file a link named is left as it was.
TEST(BurstTest, ReplacesAnEarlierBurst) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  write_file(dir.path() / "precious", "keep me");
  for (int page = 4; page <= 12; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", page);
    write_file(out / name, "old page");
  }
  fs::create_symlink(dir.path() / "precious", out / "pg_0013.pdf");
  // Beyond a gap: daverova never counts it, and it stays.
  write_file(out / "pg_0015.pdf", "beyond a gap");
  fs::create_symlink(dir.path() / "precious", out / "pg_0001.pdf");
  fs::create_symlink(dir.path() / "precious", out / "doc_data.txt");
  const ToolRun run = run_burst(dir.path(), {fixture("links.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path() / "precious"), "keep me");
  EXPECT_EQ(listing(out), (std::vector<std::string>{"doc_data.txt", "pg_0001.pdf", "pg_0002.pdf",
                                                    "pg_0003.pdf", "pg_0015.pdf"}));
  EXPECT_FALSE(fs::is_symlink(out / "pg_0001.pdf"));
  EXPECT_FALSE(fs::is_symlink(out / "doc_data.txt"));
  EXPECT_EQ(read_file(out / "pg_0001.pdf").rfind("%PDF-", 0), 0U);
}

TEST(BurstTest, DefaultFolderIsTheCurrentOne) {
  TempDir dir;
  fs::copy_file(fixture("links.pdf"), dir.path() / "links.pdf");
  const ToolRun run = run_burst(dir.path(), {"links.pdf"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote 3 page files and doc_data.txt to .\n");
  EXPECT_EQ(listing(dir.path()),
            (std::vector<std::string>{"doc_data.txt", "links.pdf", "pg_0001.pdf", "pg_0002.pdf",
                                      "pg_0003.pdf"}));
}

// Inputs that cannot be burst, and damaged ones that can.
TEST(BurstTest, BadInputs) {
  struct Case {
    const char* what;
    std::string input;  ///< a fixture, or the bytes of the input when it starts with "bytes:"
    int status;
    const char* message;  ///< what standard error holds
    int pages;            ///< page files written; -1: the folder is not even made
  };
  const Case cases[] = {
      {"not a PDF", "bytes:This is a letter, not a PDF.\n", 1,
       "Error: book.pdf cannot be read as a PDF: ", -1},
      {"an empty file", "bytes:", 1, "Error: book.pdf cannot be read as a PDF: ", -1},
      {"a user password", "encrypted-user.pdf", 1,
       "Error: book.pdf is encrypted and needs a password to be opened.\n", -1},
      {"no pages", "zero-pages.pdf", 1, "Error: book.pdf has no pages.\n", -1},
      {"truncated", "truncated.pdf", 0, "Warning: book.pdf is damaged and was repaired", 9},
      {"an owner password only", "encrypted-owner.pdf", 0, "", 9},
      {"an outline that loops", "outline-loop.pdf", 0,
       "Warning: The outline of book.pdf leads back to an earlier bookmark; each bookmark is "
       "listed once.\n",
       9},
      {"destinations to pages that are gone", "missing-pages.pdf", 0,
       "Warning: 6 bookmark(s) of book.pdf open no page of it; each opens the page of the "
       "bookmark before it.\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string input = c.input;
    if (input.rfind("bytes:", 0) == 0) {
      write_file(dir.path() / "book.pdf", input.substr(6));
    } else {
      fs::copy_file(fixture(input), dir.path() / "book.pdf");
    }
    const ToolRun run = run_burst(dir.path(), {"book.pdf", "out"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0U) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.message[0] == '\0' ? 0 : 1)
        << run.err;
    if (c.pages < 0) {
      // One message that names the input once.
      EXPECT_EQ(run.err.find("book.pdf"), run.err.rfind("book.pdf")) << run.err;
      EXPECT_FALSE(fs::exists(dir.path() / "out"));
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_EQ(listing(dir.path() / "out").size(), static_cast<size_t>(c.pages) + 1);
    const std::vector<Record> records =
        parse_records(read_file(dir.path() / "out" / "doc_data.txt"));
    EXPECT_EQ(records.at(0)["NumberOfPages"], std::to_string(c.pages));
    // Whatever the damage, each bookmark names a page that daverova finds.
    for (const Record& record : records_of(records, "Bookmark")) {
      const int page = std::stoi(record["BookmarkPageNumber"]);
      EXPECT_TRUE(page >= 1 && page <= c.pages) << record["BookmarkTitle"] << ": " << page;
    }
    if (input == "missing-pages.pdf" || input == "truncated.pdf") {
      expect_matches_qpdf(records, fixture(input));
    }
    if (input == "outline-loop.pdf") {
      EXPECT_EQ(records_of(records, "Bookmark").size(), 12U);
    }
  }
}

TEST(BurstTest, EncryptedWithAnOwnerPasswordGivesPlainPages) {
  TempDir dir;
  const ToolRun run = run_burst(dir.path(), {fixture("encrypted-owner.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  QPDF page;
  page.processFile((dir.path() / "out" / "pg_0003.pdf").c_str());
  EXPECT_FALSE(page.isEncrypted());
  EXPECT_EQ(links_of(dir.path() / "out" / "pg_0003.pdf"),
            (std::multiset<std::string>{"pg_0001.html", "https://example.org/tides",
                                        "other.pdf#page=1"}));
}

TEST(BurstTest, FolderThatCannotBeWritten) {
  TempDir dir;
  fs::copy_file(fixture("links.pdf"), dir.path() / "links.pdf");
  write_file(dir.path() / "a-file", "");
  // A folder below a file cannot be made.
  ToolRun run = run_burst(dir.path(), {"links.pdf", "a-file/out"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Unable to create folder: a-file/out: Not a directory\n");

  // A folder its user may not write, and a directory standing at an output name.
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directory(dir.path() / "locked");
  fs::permissions(dir.path() / "locked", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
  const fs::path program = dir.path() / "daverova-burst";
  fs::copy_file(DAVEROVA_BURST_BINARY, program);
  run = run_tool(dir.path(), {program.string(), "links.pdf", "locked"}, true);
  if (geteuid() == 0) {
    EXPECT_EQ(run.status, 1);
    // Not even the lock file can be made there: the run says so, and goes on to fail.
    EXPECT_EQ(run.err.rfind("Warning: Unable to lock the folder locked, ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find("\nError: Unable to create folder: locked/.daverova-burst.new: "
                           "Permission denied\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(list_dir(dir.path() / "locked").empty());
  }
  fs::create_directory(dir.path() / "out");
  fs::create_directory(dir.path() / "out" / "pg_0002.pdf");
  run = run_burst(dir.path(), {"links.pdf", "out"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Unable to open output file: out/pg_0002.pdf\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "doc_data.txt"));
}

TEST(BurstTest, AnotherRunInTheFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  // The lock file of the file layer, which daverova locks too.
  const int fd =
      open((dir.path() / "out" / daverova::PosixDisk::kLockFile).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const ToolRun run = run_burst(dir.path(), {fixture("links.pdf").string(), "out"});
  close(fd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Another daverova run is writing in the folder out.\n");
  EXPECT_TRUE(listing(dir.path() / "out").empty());
}

TEST(BurstTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out_start;
    const char* err;
  };
  const std::string usage = "Usage: daverova-burst [--base URL] [--jobs N] BOOK.pdf [FOLDER]\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: daverova-burst [--base URL] [--jobs N] BOOK.pdf [FOLDER]\n", ""},
      {{"x.pdf", "--version"}, 0, "daverova-burst ", ""},
      // --help and --version as in the other programs: before any other word is read, help
      // before version, none after "--".
      {{"--frobnicate", "--help"}, 0, "Usage: daverova-burst", ""},
      {{"--version", "--help"}, 0, "Usage: daverova-burst", ""},
      {{"--jobs", "0", "--version"}, 0, "daverova-burst ", ""},
      {{"--", "--help"}, 1, "", "Error: Unable to read: --help\n"},
      {{}, 1, "", "Error: No PDF given.\n"},
      {{"a.pdf", "b", "c"}, 1, "", "Error: Too many arguments.\n"},
      {{"--jobs", "0", "a.pdf"}, 1, "", "Error: --jobs takes a number from 1 to 1024: 0\n"},
      {{"--jobs", "2x", "a.pdf"}, 1, "", "Error: --jobs takes a number from 1 to 1024: 2x\n"},
      {{"--frobnicate", "a.pdf"},
       1,
       "",
       "Error: Unknown option or option without its value: --frobnicate\n"},
      {{"a.pdf", "--base"}, 1, "", "Error: Unknown option or option without its value: --base\n"},
      {{"missing.pdf"}, 1, "", "Error: Unable to read: missing.pdf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0]);
    TempDir dir;
    const ToolRun run = run_burst(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.out_start, 0), 0U) << run.out;
    const bool usage_error =
        c.status == 1 && std::string(c.err).find("Unable to read") == std::string::npos;
    EXPECT_EQ(run.err, std::string(c.err) + (usage_error ? usage : "")) << run.err;
    EXPECT_TRUE(listing(dir.path()).empty());
  }
}

}  // namespace
}  // namespace daverova_test
