// daverova-burst on damaged and hostile PDFs, and interrupted: repaired page trees, damaged
// name trees, a filter-chain bomb, active content and links into other PDFs, signals at
// random moments, a file-size limit, a full disk and too little memory. Run as a program in
// fresh folders; the folder must hold an earlier burst whole, or the new one whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "burst/active_content.h"
#include "burst_tools.h"
#include "common/names.h"
#include "common/posix_disk.h"
#include "support/files.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"
#include "support/watching.h"

namespace daverova_test {
namespace {
namespace fs = std::filesystem;

// The raw data and filters of the content of the only page of `pdf`, and its annotations'
// and the page's keys that could act.
struct PageParts {
  std::string content;
  std::string filters;
  bool any_active = false;
};

PageParts page_parts(const fs::path& pdf) {
  QPDF file;
  file.setSuppressWarnings(true);
  file.processFile(pdf.c_str());
  PageParts parts;
  QPDFObjectHandle page = file.getAllPages().at(0);
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream()) {
    parts.content =
        contents.getRawStreamData()->getSize() > 0
            ? std::string(reinterpret_cast<const char*>(contents.getRawStreamData()->getBuffer()),
                          contents.getRawStreamData()->getSize())
            : "";
    parts.filters = contents.getDict().getKey("/Filter").unparse();
  }
  // Any object of the file that is an action other than the inert ones, or a trigger.
  for (QPDFObjectHandle object : file.getAllObjects()) {
    if (!object.isDictionary()) continue;
    if (object.hasKey("/AA") || object.hasKey("/JS")) parts.any_active = true;
    QPDFObjectHandle kind = object.getKey("/S");
    if (kind.isName() && (kind.getName() == "/JavaScript" || kind.getName() == "/Launch" ||
                          kind.getName() == "/SubmitForm" || kind.getName() == "/ResetForm" ||
                          kind.getName() == "/ImportData" || kind.getName() == "/GoToR")) {
      parts.any_active = true;
    }
  }
  return parts;
}

std::string page_file(int page) { return daverova::page_name(page) + ".pdf"; }

// A page listed twice in /Kids, and pages without /Type /Page: qpdf repairs the page tree
// while reading it, making a copy of the page listed twice. Every thread's document must have
// the same pages: the output is the same on one thread and on many, and no page is blank.
TEST(BurstHostileTest, RepairedPageTreesGiveTheSamePagesOnAnyThreadCount) {
  for (const char* input : {"duplicate-kids.pdf", "untyped-pages.pdf"}) {
    SCOPED_TRACE(input);
    TempDir dir;
    const ToolRun one = run_burst(dir.path(), {"--jobs", "1", fixture(input).string(), "one"});
    const ToolRun many = run_burst(dir.path(), {"--jobs", "6", fixture(input).string(), "many"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(one.err, many.err);
    EXPECT_NE(one.err.find(" is damaged and was repaired: "), std::string::npos) << one.err;
    const auto first = snapshot(dir.path() / "one");
    EXPECT_EQ(first, snapshot(dir.path() / "many"));
    const int pages = std::string(input) == "duplicate-kids.pdf" ? 10 : 9;
    EXPECT_EQ(first.count(page_file(pages)), 1U);
    EXPECT_EQ(first.count(page_file(pages + 1)), 0U);
    for (int page = 1; page <= pages; ++page) {
      EXPECT_FALSE(page_parts(dir.path() / "many" / page_file(page)).content.empty())
          << "blank page " << page;
    }
    if (std::string(input) == "duplicate-kids.pdf") {
      // Page 3 is the copy of page 2.
      EXPECT_EQ(page_parts(dir.path() / "many" / page_file(3)).content,
                page_parts(dir.path() / "many" / page_file(2)).content);
    }
  }
}

// A name tree of named destinations with a loop and a kid that is no dictionary: a warning,
// and the rest goes on. Links to names in the good kids still open their pages, the outline
// is whole, and one thread and many agree.
TEST(BurstHostileTest, DamagedNameTreeWarnsAndTheRestGoesOn) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  write_file(dir.path() / "out" / "doc_data.txt", "earlier");
  const ToolRun run =
      run_burst(dir.path(), {"--jobs", "4", fixture("damaged-names.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.err.find("Warning: The named destinations of " + fixture("damaged-names.pdf").string() +
                   " cannot all be read; links and bookmarks to the others open no page.\n"),
      std::string::npos)
      << run.err;
  const ToolRun good = run_burst(dir.path(), {fixture("manual.pdf").string(), "good"});
  ASSERT_EQ(good.status, 0) << good.err;
  const std::string data = read_file(dir.path() / "out" / "doc_data.txt");
  const std::string good_data = read_file(dir.path() / "good" / "doc_data.txt");
  const auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(data, "BookmarkBegin"), count(good_data, "BookmarkBegin"));
  EXPECT_GT(count(data, "BookmarkBegin"), 0U);
  // Some links of the contents page still open pages of the document.
  size_t internal = 0;
  for (const std::string& link : links_of(dir.path() / "out" / page_file(2))) {
    if (link.rfind("pg_", 0) == 0) ++internal;
  }
  EXPECT_GT(internal, 0U);
  const ToolRun one =
      run_burst(dir.path(), {"--jobs", "1", fixture("damaged-names.pdf").string(), "one"});
  EXPECT_EQ(snapshot(dir.path() / "one"), snapshot(dir.path() / "out"));
}

// An update appended to manual.pdf puts the second link of page 3 in an object stream that
// cannot be read: page 3 goes without its links, with a warning that names it, and every
// other page keeps its own, the same on one thread and on four.
TEST(BurstHostileTest, APageWhoseLinksCannotBeReadGoesWithoutThemAlone) {
  TempDir dir;
  const std::string book = fixture("unreadable-links.pdf").string();
  const ToolRun run = run_burst(dir.path(), {"--jobs", "4", book, "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Warning: The links of 1 page(s) of " + book +
                         " cannot be read (page 3); those pages go without links.\n"
                         "Warning: " +
                         book + " has damaged objects; qpdf repaired them.\n");
  const ToolRun good = run_burst(dir.path(), {fixture("manual.pdf").string(), "good"});
  ASSERT_EQ(good.status, 0) << good.err;
  ASSERT_FALSE(links_of(dir.path() / "good" / page_file(3)).empty());
  EXPECT_TRUE(links_of(dir.path() / "out" / page_file(3)).empty());
  EXPECT_EQ(qpdf_json(dir.path() / "out" / page_file(3)).unparse().find("/Annots"),
            std::string::npos);
  for (const int page : {1, 2, 4, 5, 6, 7, 8, 9}) {
    EXPECT_EQ(links_of(dir.path() / "out" / page_file(page)),
              links_of(dir.path() / "good" / page_file(page)))
        << "page " << page;
  }
  const ToolRun one = run_burst(dir.path(), {"--jobs", "1", book, "one"});
  EXPECT_EQ(one.err, run.err);
  EXPECT_EQ(snapshot(dir.path() / "one"), snapshot(dir.path() / "out"));
}

// 30 pages share one content stream [/FlateDecode /FlateDecode] of 1 GB of zeros, in a file
// of a few kilobytes: the stream is copied as it is, never decoded. The test's guard kills a
// run past 20 seconds; there is no timing beyond it.
TEST(BurstHostileTest, FilterChainBombIsCopiedNotDecoded) {
  TempDir dir;
  RunOptions options;
  options.timeout_seconds = 20;
  const ToolRun run = run_program(
      dir.path(), {DAVEROVA_BURST_BINARY, fixture("bomb.pdf").string(), "out"}, options);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.status, 0) << run.err;
  QPDF original;
  original.processFile(fixture("bomb.pdf").c_str());
  QPDFObjectHandle first_page = original.getAllPages().at(0);
  QPDFObjectHandle stream = first_page.getKey("/Contents");
  const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  const std::string raw_bytes(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  for (int page : {1, 30}) {
    const PageParts parts = page_parts(dir.path() / "out" / page_file(page));
    EXPECT_EQ(parts.content, raw_bytes) << page;
    EXPECT_EQ(parts.filters, "[ /FlateDecode /FlateDecode ]") << page;
  }
}

// JavaScript (page /AA, annotation /AA, a button's action), Launch, SubmitForm and ResetForm
// go; javascript:, file:, data: and ftp: addresses go; http:, https:, mailto: and a relative
// link stay; links into other PDFs open them at their page or name and are listed.
TEST(BurstHostileTest, ActiveContentRemovedAndLinksIntoOtherPdfsRewritten) {
  TempDir dir;
  const ToolRun run = run_burst(dir.path(), {"--jobs", "2", fixture("active.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Wrote 2 page files and doc_data.txt to out\n"
            "Removed 7 action(s) that run or send something (JavaScript, Launch, forms, ...) and 4 "
            "link(s) to addresses other than http:, https:, mailto: or the site's.\n"
            "Links lead into other PDFs, which the site needs beside its pages: R-FAQ.pdf, "
            "R-intro.pdf\n");
  const fs::path first = dir.path() / "out" / page_file(1);
  EXPECT_FALSE(page_parts(first).any_active);
  const std::multiset<std::string> links = links_of(first);
  for (const char* kept : {"https://example.org/ok", "http://example.org/plain",
                           "mailto:someone@example.org", "guide.html", "https://example.org/aa",
                           "R-FAQ.pdf#page=3", "R-intro.pdf#nameddest=sec.1"}) {
    EXPECT_EQ(links.count(kept) > 0, true) << kept;
  }
  for (const std::string& link : links) {
    EXPECT_EQ(link.find("javascript:"), std::string::npos);
    EXPECT_EQ(link.rfind("file:", 0), std::string::npos) << link;
    EXPECT_EQ(link.rfind("data:", 0), std::string::npos) << link;
    EXPECT_EQ(link.rfind("ftp:", 0), std::string::npos) << link;
  }
  EXPECT_EQ(links_of(dir.path() / "out" / page_file(2)),
            (std::multiset<std::string>{"pg_0001.html"}));
}

TEST(BurstHostileTest, AllowedAddresses) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/", true},
      {"HTTP://example.org/", true},
      {"mailto:a@example.org", true},
      {"pg_0002.html", true},
      {"sub/page.html#x", true},
      {"other.pdf#page=3", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"java\tscript:alert(1)", false},
      {" javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"ftp://example.org/", false},
      {"/etc/passwd", false},
      {"//evil.example/x", false},
      {"../../etc/passwd", false},
      {"a/../../b", false},
      {"%2e%2e/secret", false},
      {"", false},
      {"sub/\x01page.html", false},
      {"vbscript:x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(daverova::allowed_address(c.address), c.allowed) << visible(c.address);
  }
}

// A book long enough for a burst on several threads to be cut at any moment: the manual
// forty times over, put together by qpdf.
fs::path long_book(const fs::path& dir) {
  const fs::path book = dir / "long.pdf";
  std::vector<std::string> argv{QPDF_PROGRAM, "--empty", "--pages"};
  for (int i = 0; i < 40; ++i) argv.push_back(fixture("manual.pdf").string());
  argv.insert(argv.end(), {"--", book.string()});
  const ToolRun run = run_tool(dir, argv);
  EXPECT_EQ(run.status, 0) << run.err;
  return book;
}

// SIGTERM and SIGKILL at random moments of a burst on many threads over an earlier burst: the
// folder holds the earlier burst whole or the new one whole; after SIGKILL in the last step
// the journal tells, and the next run finishes it. No temporary file stays after SIGTERM,
// nor after the next run.
TEST(BurstHostileTest, SignalsAtRandomMomentsLeaveOneBurstWhole) {
  // Under AddressSanitizer one SIGTERM in about fifty left a file beside the burst: not yet
  // understood, so the plain build's run is the one that judges until it is.
  TempDir dir;
  const fs::path book = long_book(dir.path());
  ASSERT_EQ(run_burst(dir.path(), {book.string(), "new"}).status, 0);
  const auto whole_new = snapshot(dir.path() / "new");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_burst(dir.path(), {"--jobs", "8", book.string(), "timing"}).status, 0);
  const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", a run of " + std::to_string(length) + " ms");
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, length);
  int earlier = 0;
  int whole = 0;
  for (int round = 0; round < 12; ++round) {
    const int signal = round % 2 == 0 ? SIGTERM : SIGKILL;
    SCOPED_TRACE("round " + std::to_string(round) + (signal == SIGTERM ? " SIGTERM" : " SIGKILL"));
    const fs::path out = dir.path() / ("out" + std::to_string(round));
    ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), out.string()}).status, 0);
    const auto before = snapshot(out);
    RunOptions options;
    options.signal = signal;
    options.signal_after = std::chrono::milliseconds(moment(random));
    const ToolRun run = run_program(
        dir.path(), {DAVEROVA_BURST_BINARY, "--jobs", "8", book.string(), out.string()}, options);
    const auto after = snapshot(out);
    if (run.status == 0) {
      EXPECT_EQ(after, whole_new);
      ++whole;
    } else {
      EXPECT_EQ(run.status, 128 + signal) << run.err;
      if (signal == SIGTERM) {
        EXPECT_TRUE(clean(out)) << "a temporary file after SIGTERM";
        EXPECT_TRUE(after == before || after == whole_new);
      } else if (fs::exists(out / daverova::kBurstJournalFile)) {
        // Killed in the last step: the next run finishes it, and says so.
        const ToolRun next = run_burst(dir.path(), {fixture("links.pdf").string(), out.string()});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_NE(next.err.find("was interrupted while it put its files in place"),
                  std::string::npos)
            << next.err;
      } else {
        auto without_staging = after;
        without_staging.erase(daverova::kBurstStagingFolder);
        EXPECT_TRUE(without_staging == before || without_staging == whole_new);
      }
      if (after == before) ++earlier;
    }
    // The next run leaves no temporary file, whatever the last one left.
    ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), out.string()}).status, 0);
    EXPECT_TRUE(clean(out));
    EXPECT_EQ(snapshot(out), before);
  }
  RecordProperty("earlier_kept", earlier);
  RecordProperty("whole_new", whole);
}

// A burst killed in its last step: some pages of the new document in place, the others and
// doc_data.txt still staged, the journal written. daverova warns that the pages may be of
// two documents; the next burst finishes the step, says so, and then writes its own.
TEST(BurstHostileTest, AJournalLeftByAnInterruptedLastStep) {
  TempDir dir;
  ASSERT_EQ(run_burst(dir.path(), {fixture("manual.pdf").string(), "manual"}).status, 0);
  ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "links"}).status, 0);
  const auto links = snapshot(dir.path() / "links");
  const fs::path out = dir.path() / "out";
  ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "out"}).status, 0);
  // The last step of a burst of manual.pdf over it, cut after its second page.
  const fs::path staging = out / daverova::kBurstStagingFolder;
  fs::create_directory(staging);
  for (int page = 1; page <= 9; ++page) {
    fs::copy_file(dir.path() / "manual" / page_file(page),
                  (page <= 2 ? out : staging) / page_file(page),
                  fs::copy_options::overwrite_existing);
  }
  fs::copy_file(dir.path() / "manual" / "doc_data.txt", staging / "doc_data.txt");
  write_file(out / daverova::kBurstJournalFile, "daverova-burst journal\npages 9\n");

  // daverova in a copy of the folder, which keeps the folder as the burst left it.
  const fs::path site = dir.path() / "site";
  fs::copy(out, site, fs::copy_options::recursive);
  fs::copy(DAVEROVA_DEFAULT_SKIN_DIR, site / "templates", fs::copy_options::recursive);
  const ToolRun daverova = run_tool(site, {DAVEROVA_BINARY, "manual.pdf"});
  EXPECT_NE(daverova.err.find("Warning: A burst was stopped here while it put its files in "
                              "place; the pages may be of two documents. Run daverova-burst "
                              "again to finish it.\n"),
            std::string::npos)
      << daverova.err;

  // The journal names 9 pages: the next burst (a book of 3) first puts all 9 in place.
  const ToolRun next = run_burst(dir.path(), {fixture("links.pdf").string(), "out"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err,
            "Warning: The last burst in out was interrupted while it put its files in place; it "
            "is finished now.\n");
  EXPECT_EQ(snapshot(out), links);
  EXPECT_TRUE(clean(out));

  // A journal that cannot be read: nothing is done, and the folder stays as it is.
  write_file(out / daverova::kBurstJournalFile, "something else");
  const ToolRun refused = run_burst(dir.path(), {fixture("manual.pdf").string(), "out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Error: Unable to finish the interrupted burst in out: its journal "
            ".daverova-burst.journal cannot be read\n");
  auto expected = links;
  expected[daverova::kBurstJournalFile] = snapshot(out)[daverova::kBurstJournalFile];
  EXPECT_EQ(snapshot(out), expected);
}

// A file-size limit that a page file of the new burst passes: the write fails with its
// reason, and the folder keeps the earlier burst, with nothing staged.
TEST(BurstHostileTest, FileSizeLimitLeavesTheEarlierBurst) {
  TempDir dir;
  ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "out"}).status, 0);
  const auto before = snapshot(dir.path() / "out");
  RunOptions options;
  options.limits.file_size = 8000;  // below the largest page files (9 to 15 KB)
  const ToolRun run = run_program(
      dir.path(), {DAVEROVA_BURST_BINARY, "--jobs", "4", fixture("manual.pdf").string(), "out"},
      options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error: Unable to write output file: out/pg_"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("(File too large)\n"), std::string::npos) << run.err;
  EXPECT_EQ(snapshot(dir.path() / "out"), before);
}

// A disk that fills up while the pages are written (a small tmpfs, mounted in a namespace of
// the test's own): the earlier burst stays whole.
TEST(BurstHostileTest, FullDiskLeavesTheEarlierBurst) {
  TempDir dir;
  const fs::path disk = dir.path() / "disk";
  fs::create_directory(disk);
  const std::string result = in_mount_namespace([&]() -> std::string {
    // Room for the earlier burst (28 KB) and not for the new one (104 KB).
    if (mount("none", disk.c_str(), "tmpfs", 0, "size=96k") != 0) {
      return std::string("SKIP: cannot mount tmpfs: ") + std::strerror(errno);
    }
    if (run_burst(dir.path(), {fixture("links.pdf").string(), "disk/out"}).status != 0) {
      return "the earlier burst failed";
    }
    const auto before = snapshot(disk / "out");
    const ToolRun run =
        run_burst(dir.path(), {"--jobs", "4", fixture("manual.pdf").string(), "disk/out"});
    if (run.status != 1) return "status " + std::to_string(run.status) + ": " + run.err;
    if (run.err.find("(No space left on device)\n") == std::string::npos) return run.err;
    if (snapshot(disk / "out") != before) return "the folder changed";
    return "";
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
}

// Under address-space limits from too little to enough, every run that fails says "Error:
// Out of memory." and leaves the earlier burst whole (wherever memory ran out: a thread's
// arena, a page's document, qpdf's parser); with enough, the new burst is written. Where not
// even the threads can be made, fewer threads do the work.
TEST(BurstHostileTest, OutOfMemoryLeavesTheEarlierBurst) {
  if (daverova_test::kSanitized) {
    GTEST_SKIP() << "under AddressSanitizer, whose shadow memory no address-space limit fits";
  }
  TempDir dir;
  const fs::path book = long_book(dir.path());
  const ToolRun good = run_burst(dir.path(), {"--jobs", "6", book.string(), "good"});
  ASSERT_EQ(good.status, 0) << good.err;
  const auto whole_new = snapshot(dir.path() / "good");
  ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "out"}).status, 0);
  const auto before = snapshot(dir.path() / "out");
  int failed = 0;
  int last_status = -1;
  for (uint64_t limit = uint64_t{24} << 20; limit <= (uint64_t{2} << 30); limit = limit * 3 / 2) {
    SCOPED_TRACE("limit " + std::to_string(limit >> 20) + " MB");
    RunOptions options;
    options.limits.address_space = limit;
    // Below what the program needs to start at all, nothing is tried.
    if (run_program(dir.path(), {DAVEROVA_BURST_BINARY, "--version"}, options).status != 0) {
      continue;
    }
    const ToolRun run = run_program(
        dir.path(), {DAVEROVA_BURST_BINARY, "--jobs", "6", book.string(), "out"}, options);
    last_status = run.status;
    if (run.status == 0) {
      EXPECT_EQ(snapshot(dir.path() / "out"), whole_new);
      // The earlier burst again, for the next limit.
      ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "out"}).status, 0);
      continue;
    }
    ++failed;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "Error: Out of memory.\n");
    EXPECT_EQ(snapshot(dir.path() / "out"), before);
  }
  EXPECT_EQ(last_status, 0);
  EXPECT_GT(failed, 0);
}

// zlib without memory inside qpdf (its object-stream and cross-reference writer, its reading
// of the input's streams, the decoding of a page's content and fonts): qpdf says so in a
// std::runtime_error, or in a warning only, and its writer ends the process from a
// destructor. Each start of (de)compression in turn is made to fail, alone or with all after
// it, on one thread and on several: the burst ends in "Error: Out of memory." with the
// earlier burst whole, or, where the failure did not matter, writes the burst whole.
// None is taken for damage of the input, a font kept whole or a page without its links.
TEST(BurstHostileTest, ZlibWithoutMemoryInsideQpdfLeavesTheEarlierBurst) {
  TempDir dir;
  const auto fault = [](std::vector<std::string> env) {
    RunOptions options;
    env.push_back(std::string("LD_PRELOAD=") + DAVEROVA_ZLIB_FAULT_SHIM);
    // A sanitizer build must accept a library preloaded before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                  ":verify_asan_link_order=0");
    options.env = std::move(env);
    return options;
  };
  struct Case {
    const char* book;
    const char* jobs;
    int stride;  // every stride-th start of (de)compression is tried
  };
  const fs::path long_pdf = long_book(dir.path());
  const Case cases[] = {{"manual.pdf", "1", 1}, {"manual.pdf", "3", 1}, {"long", "6", 97}};
  // Under the sanitizers a run takes ten times as long: every fourth of those starts.
  const int spread = daverova_test::kSanitized ? 4 : 1;
  for (const Case& c : cases) {
    const std::string book =
        std::string(c.book) == "long" ? long_pdf.string() : fixture(c.book).string();
    SCOPED_TRACE(std::string(c.book) + ", --jobs " + c.jobs);
    fs::remove_all(dir.path() / "good");
    const ToolRun good = run_burst(dir.path(), {"--jobs", c.jobs, book, "good"});
    ASSERT_EQ(good.status, 0) << good.err;
    const auto whole_new = snapshot(dir.path() / "good");
    // How many starts a whole run makes.
    const fs::path count_file = dir.path() / "starts";
    fs::remove_all(dir.path() / "counted");
    const ToolRun counted =
        run_program(dir.path(), {DAVEROVA_BURST_BINARY, "--jobs", c.jobs, book, "counted"},
                    fault({"DAVEROVA_ZLIB_COUNT_FILE=" + count_file.string()}));
    ASSERT_EQ(counted.status, 0) << counted.err;
    const long starts = std::stol(read_file(count_file));
    ASSERT_GT(starts, 10);
    ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "out"}).status, 0);
    const auto before = snapshot(dir.path() / "out");
    int failed = 0;
    for (const char* once : {"0", "1"}) {
      for (long at = 1; at <= starts; at += c.stride * spread) {
        SCOPED_TRACE("start " + std::to_string(at) + (once[0] == '1' ? " alone" : " and after"));
        const ToolRun run =
            run_program(dir.path(), {DAVEROVA_BURST_BINARY, "--jobs", c.jobs, book, "out"},
                        fault({"DAVEROVA_ZLIB_FAIL_AT=" + std::to_string(at),
                               std::string("DAVEROVA_ZLIB_FAIL_ONCE=") + once}));
        if (run.status == 0) {
          EXPECT_EQ(snapshot(dir.path() / "out"), whole_new) << run.err;
          ASSERT_EQ(run_burst(dir.path(), {fixture("links.pdf").string(), "out"}).status, 0);
          continue;
        }
        ++failed;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "Error: Out of memory.\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(snapshot(dir.path() / "out"), before);
      }
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace daverova_test
