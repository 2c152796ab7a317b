// daverova-index itself, in fresh folders, on page PDFs made by pdflatex (and qpdf for the
// encrypted ones): exit status, both console streams and the index files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/text_codes.h"
#include "support/files.h"
#include "support/run.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using daverova_test::read_file;
using daverova_test::write_file;
using Result = daverova_test::Outcome;

// Runs the binary in `dir` as `options` say (limits, a signal on the way, a guard of time).
Result run_with(const fs::path& dir, const std::vector<std::string>& args,
                const daverova_test::RunOptions& options) {
  std::vector<std::string> argv = {DAVEROVA_INDEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return daverova_test::run_program(dir, argv, options);
}

// Runs the binary in `dir`.
Result run_index(const fs::path& dir, const std::vector<std::string>& args = {}) {
  return run_with(dir, args, daverova_test::RunOptions());
}

// The run ended with status 0, `err` on standard error and `out` on standard output.
void expect_success(const Result& r, const std::string& err, const std::string& out) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, out);
}

fs::path fixture(const std::string& name) { return fs::path(DAVEROVA_INDEX_FIXTURES) / name; }

// The codes of a codes.js file: the strings of its list (letters, digits and blanks).
std::vector<std::string> codes_of(const std::string& file) {
  std::vector<std::string> codes;
  const std::string begin = "\"codes\":[";
  size_t at = file.find(begin);
  const size_t end = file.rfind("]}");
  if (at == std::string::npos || end == std::string::npos) return codes;
  for (at += begin.size(); at < end;) {
    const size_t close = file.find('"', at + 1);
    codes.push_back(file.substr(at + 1, close - at - 1));
    at = close + 2;
  }
  return codes;
}

// The files below `dir` by name; the text files of a generation (G/t/pg_NNNN.js) with their
// codes (G/codes.js) written out, as a reader of them sees the pages' texts.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path());
  }
  for (auto& [name, bytes] : files) {
    const size_t t = name.find("/t/");
    if (t == std::string::npos) continue;
    const auto codes = files.find(name.substr(0, t) + "/codes.js");
    if (codes != files.end()) bytes = daverova::decode_text(bytes, codes_of(codes->second));
  }
  return files;
}

class IndexE2eTest : public ::testing::Test {
 protected:
  daverova_test::TempDir temp_;
  fs::path dir_ = temp_.path() / "burst";
  void SetUp() override { fs::create_directory(dir_); }
  void page(int n, const std::string& fixture_name) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", n);
    fs::copy_file(fixture(fixture_name), dir_ / name);
  }
  void page_bytes(int n, const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", n);
    write_file(dir_ / name, bytes);
  }
  // Indexes `fixtures` as pages 1, 2, ... with no outline, under a guard of two minutes for a
  // run gone wrong on a heavy page.
  Result index_guarded(const std::vector<std::string>& fixtures) {
    for (std::size_t i = 0; i < fixtures.size(); ++i) page(static_cast<int>(i) + 1, fixtures[i]);
    write_file(dir_ / "doc_data.txt", "");
    daverova_test::RunOptions guard;
    guard.timeout_seconds = 120;
    return run_with(dir_, {}, guard);
  }
};

TEST_F(IndexE2eTest, EveryKindOfBadPage) {
  page(1, "rock-pools.pdf");
  page(2, "no-text.pdf");
  page(3, "encrypted.pdf");
  page_bytes(4, "");
  const std::string good = read_file(fixture("spring-tides.pdf"));
  page_bytes(5, good.substr(0, good.size() / 3));  // cut off: a damaged page
  page_bytes(6, "Rock pools are not a PDF.\n");
  page(7, "spring-tides.pdf");
  page(8, "owner-password.pdf");  // a permissions password only: its text reads
  write_file(dir_ / "doc_data.txt",
             "InfoBegin\nInfoKey: Title\nInfoValue: Fixture\nBookmarkBegin\nBookmarkTitle: Rock "
             "pools\nBookmarkLevel: 1\nBookmarkPageNumber: 1\nBookmarkBegin\nBookmarkTitle: "
             "Spring tides\nBookmarkLevel: 1\nBookmarkPageNumber: 7\n");
  const Result r = run_index(dir_);
  EXPECT_EQ(r.status, 1);
  // One line per bad page and nothing of the library's own messages.
  EXPECT_EQ(r.err,
            "Error: Unable to read page: pg_0003.pdf (encrypted)\n"
            "Error: Unable to read page: pg_0004.pdf (empty file)\n"
            "Error: Unable to read page: pg_0005.pdf (damaged or not a PDF)\n"
            "Error: Unable to read page: pg_0006.pdf (damaged or not a PDF)\n");
  EXPECT_EQ(r.out, "Indexed 4 of 8 pages, 1 of them without text; the index is in search/.\n");
  const std::string anemones = read_file(dir_ / "search/g-1/w/616e.js");
  EXPECT_NE(anemones.find("\"anemones\",\"C\""), std::string::npos) << anemones;
  // Accents folded, and pdflatex's ligatures ("fi" in "find", "ffi" in "office") spelt out.
  EXPECT_NE(read_file(dir_ / "search/g-1/w/616e.js").find("\"angstrom\",\"C\""), std::string::npos);
  EXPECT_NE(read_file(dir_ / "search/g-1/w/6e61.js").find("\"naive\",\"C\""), std::string::npos);
  const std::string of = read_file(dir_ / "search/g-1/w/6f66.js");
  EXPECT_NE(of.find("\"office\",\"OC\""), std::string::npos) << of;
  EXPECT_NE(of.find("\"offshore\",\"OC\""), std::string::npos) << of;
  const std::string meta = read_file(dir_ / "search/meta.js");
  EXPECT_NE(meta.find("\"pages\":8,"), std::string::npos);
  EXPECT_NE(
      meta.find("\"marks\":[[1,1,\"Rock pools\"],[7,1,\"Spring tides\"]],\"unread\":[3,4,5,6]"),
      std::string::npos)
      << meta.substr(0, 400);
  // The texts two pages a file; none for two pages without any.
  const auto files = tree(dir_ / "search");
  EXPECT_NE(files.at("g-1/t/pg_0001.js").find("anemones"), std::string::npos);
  EXPECT_NE(files.at("g-1/t/pg_0007.js").find("offshore"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "search/g-1/t/pg_0003.js"));
  EXPECT_FALSE(fs::exists(dir_ / "search/g-1/t/pg_0005.js"));
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".daverova-"), std::string::npos) << e.path();
  }
}

TEST_F(IndexE2eTest, ByteIdenticalWhateverTheNumberOfThreads) {
  for (int i = 1; i <= 24; ++i)
    page(i, i % 5 == 0 ? "no-text.pdf" : i % 2 ? "rock-pools.pdf" : "spring-tides.pdf");
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "3", "16"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir_ / "search");
    const Result r = run_index(dir_, {"--jobs", jobs});
    expect_success(r,
                   "Warning: Unable to read doc_data.txt; the pages are indexed without their "
                   "bookmarks.\n",
                   "Indexed 24 of 24 pages, 4 of them without text; the index is in search/.\n");
    const auto files = tree(dir_ / "search");
    EXPECT_GT(files.size(), 20u);
    if (first.empty()) first = files;
    EXPECT_TRUE(files == first);
  }
}

TEST_F(IndexE2eTest, NoPagesAndTheLock) {
  Result r = run_index(dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: No PDF pages found.\n");
  EXPECT_FALSE(fs::exists(dir_ / "search"));

  page(1, "rock-pools.pdf");
  // Another run holds the folder's lock (as daverova does while it writes).
  const int fd = ::open((dir_ / ".daverova.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  r = run_index(dir_);
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Another daverova run is writing in this directory.\n");
  EXPECT_FALSE(fs::exists(dir_ / "search"));
}

TEST_F(IndexE2eTest, LinksAndFoldersWhereTheIndexGoes) {
  page(1, "rock-pools.pdf");
  write_file(dir_ / "doc_data.txt", "");
  // A link at the index folder is refused, not followed.
  fs::create_directory(temp_.path() / "elsewhere");
  fs::create_directory_symlink(temp_.path() / "elsewhere", dir_ / "search");
  Result r = run_index(dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Unable to make the index folder: search (Not a directory)\n");
  EXPECT_TRUE(fs::is_empty(temp_.path() / "elsewhere"));
  fs::remove(dir_ / "search");

  // A link at an index file is replaced, never written through.
  fs::create_directories(dir_ / "search");
  write_file(temp_.path() / "victim", "keep");
  fs::create_symlink(temp_.path() / "victim", dir_ / "search/meta.js");
  r = run_index(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(temp_.path() / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir_ / "search/meta.js"));
  EXPECT_EQ(read_file(dir_ / "search/meta.js").rfind("daverovaIndex({\"kind\":\"meta\"", 0), 0u);

  // A pipe at an index file is left alone and fails the run.
  fs::remove(dir_ / "search/meta.js");
  ASSERT_EQ(::mkfifo((dir_ / "search/meta.js").c_str(), 0644), 0);
  r = run_index(dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Unable to open output file: search/meta.js (File exists)\n");
  EXPECT_TRUE(fs::is_fifo(dir_ / "search/meta.js"));

  // A folder there is left alone too, and the message gives the system's reason.
  fs::remove(dir_ / "search/meta.js");
  fs::create_directory(dir_ / "search/meta.js");
  r = run_index(dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Unable to open output file: search/meta.js (Is a directory)\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "search/meta.js"));
}

TEST_F(IndexE2eTest, ProgressOnATerminalOnly) {
  page(1, "rock-pools.pdf");
  page(2, "spring-tides.pdf");
  write_file(dir_ / "doc_data.txt", "");
  // script(1) gives the program a terminal; its typescript holds what the terminal showed.
  const fs::path typescript = temp_.path() / "typescript";
  const Result script = daverova_test::run_program(
      dir_, {"/usr/bin/script", "-qec", DAVEROVA_INDEX_BINARY, typescript.string()});
  ASSERT_EQ(script.status, 0) << script.err;
  const std::string shown = read_file(typescript);
  EXPECT_NE(shown.find("\rIndexing: page "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 2"), std::string::npos) << shown;
  // Not a terminal: the closing line alone.
  const Result r = run_index(dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Indexed 2 of 2 pages, 0 of them without text; the index is in search/.\n");
}

// Every file of the tree, its content joined: what a search could ever find or show.
std::string everything(const std::map<std::string, std::string>& files) {
  std::string all;
  for (const auto& f : files) all += f.first + "\n" + f.second + "\n";
  return all;
}

// The generation that search/meta.js names, and whether its description and files agree:
// every shard the description lists stands in that generation's folder.
std::string whole_generation(const fs::path& dir) {
  const std::string meta = read_file(dir / "search/meta.js");
  const std::string key = "\"generation\":\"";
  const size_t at = meta.find(key);
  if (at == std::string::npos) return "";
  const std::string generation =
      meta.substr(at + key.size(), meta.find('"', at + key.size()) - at - key.size());
  const size_t keys = meta.find("\"keys\":[");
  const size_t end = meta.find(']', keys);
  std::string list = meta.substr(keys + 8, end - keys - 8);
  size_t shards = 0;
  for (size_t q = list.find('"'); q != std::string::npos; q = list.find('"', q + 1)) {
    const size_t close = list.find('"', q + 1);
    const std::string shard = list.substr(q + 1, close - q - 1);
    for (const char* kind : {"w", "p"}) {
      if (!fs::is_regular_file(dir / "search" / generation / kind / (shard + ".js"))) {
        return "missing " + generation + "/" + kind + "/" + shard;
      }
    }
    ++shards;
    q = close;
  }
  return shards > 0 ? generation : "no shards";
}

// What stands in search/ besides the description and the generation it names.
std::vector<std::string> strays(const fs::path& dir) {
  std::vector<std::string> names;
  const std::string generation = whole_generation(dir);
  for (const auto& e : fs::directory_iterator(dir / "search")) {
    const std::string name = e.path().filename().string();
    if (name != "meta.js" && name != generation) names.push_back(name);
  }
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().find(".daverova-") != std::string::npos) {
      names.push_back(e.path().string());
    }
  }
  return names;
}

// A re-burst of a shorter document whose second page was redacted (its text gone): nothing of
// the earlier document stays to be found or shown, and no file of it stays.
TEST_F(IndexE2eTest, AReburstShorterAndRedactedLeavesNothingOfTheEarlier) {
  page(1, "rock-pools.pdf");
  page(2, "spring-tides.pdf");
  page(3, "spring-tides.pdf");
  page(4, "rock-pools.pdf");
  write_file(dir_ / "doc_data.txt", "");
  Result r = run_index(dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(everything(tree(dir_ / "search")).find("offshore"), std::string::npos);
  fs::remove(dir_ / "pg_0002.pdf");
  fs::remove(dir_ / "pg_0003.pdf");
  fs::remove(dir_ / "pg_0004.pdf");
  page(2, "no-text.pdf");
  r = run_index(dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Indexed 2 of 2 pages, 1 of them without text; the index is in search/.\n");
  const auto files = tree(dir_ / "search");
  const std::string all = everything(files);
  for (const char* gone : {"offshore", "neap", "Spring", "spring", "7370"}) {
    EXPECT_EQ(all.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(whole_generation(dir_), "g-2");
  EXPECT_EQ(strays(dir_), std::vector<std::string>());
  EXPECT_NE(files.at("meta.js").find("\"pages\":2,"), std::string::npos);
  EXPECT_NE(files.at("g-2/t/pg_0001.js").find("Rock pools at low tide"), std::string::npos);
  EXPECT_NE(files.at("g-2/t/pg_0001.js").find("\",\"\"]}"), std::string::npos)
      << "the redacted page has no text";
  // A page alone without text has no text file at all.
  fs::remove(dir_ / "pg_0001.pdf");
  page(1, "no-text.pdf");
  ASSERT_EQ(run_index(dir_).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "search/g-3/t/pg_0001.js"));
  EXPECT_EQ(everything(tree(dir_ / "search")).find("anemones"), std::string::npos);
}

// Runs that fail (a file-size limit) or are killed (SIGKILL, SIGTERM) at any moment leave the
// earlier index whole and answering; the next run leaves nothing of theirs.
TEST_F(IndexE2eTest, FailedAndKilledRunsLeaveTheEarlierIndexWhole) {
  for (int i = 1; i <= 60; ++i) page(i, i % 2 ? "rock-pools.pdf" : "spring-tides.pdf");
  write_file(dir_ / "doc_data.txt", "");
  ASSERT_EQ(run_index(dir_, {"--jobs", "2"}).status, 0);
  const auto before = tree(dir_ / "search");
  ASSERT_EQ(whole_generation(dir_), "g-1");
  // The next document: other pages, and more of them.
  for (int i = 1; i <= 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", i);
    fs::remove(dir_ / name);
    page(i, i % 3 ? "spring-tides.pdf" : "no-text.pdf");
  }
  for (int i = 61; i <= 200; ++i) page(i, "spring-tides.pdf");

  daverova_test::RunOptions small;
  small.limits.file_size = 600;
  Result r = run_with(dir_, {"--jobs", "2"}, small);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: Unable to write output file: search/g-2/", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" (File too large)\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(tree(dir_ / "search") == before) << "a failed run changed the index";

  std::mt19937 random(29);
  int finished = 0;
  for (int k = 0; k < 16; ++k) {
    daverova_test::RunOptions kill;
    kill.signal = k % 2 ? SIGKILL : SIGTERM;
    kill.signal_after =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random));
    SCOPED_TRACE("signal " + std::to_string(kill.signal) + " after " +
                 std::to_string(kill.signal_after.count()) + " ms");
    r = run_with(dir_, {"--jobs", "2"}, kill);
    const std::string generation = whole_generation(dir_);
    if (r.status == 0) {
      ++finished;
      EXPECT_EQ(generation.rfind("g-", 0), 0u) << generation;
    } else {
      EXPECT_EQ(r.status, 128 + kill.signal) << r.err;
      // Either the earlier index, or the whole new one when only its cleaning was cut short.
      const auto now = tree(dir_ / "search");
      if (now.at("meta.js") == before.at("meta.js")) {
        EXPECT_EQ(generation, "g-1");
        for (const auto& f : before) EXPECT_TRUE(now.at(f.first) == f.second) << f.first;
      } else {
        EXPECT_EQ(generation.rfind("g-", 0), 0u) << generation;
        EXPECT_NE(now.at("meta.js").find("\"pages\":200,"), std::string::npos);
      }
    }
  }
  EXPECT_LT(finished, 16) << "no kill landed during a run";
  // A run that fails removes what killed runs left, as well as its own.
  fs::create_directory(dir_ / "search/g-99");
  write_file(dir_ / "search/g-99/stale.js", "anemones");
  write_file(dir_ / "search/.daverova-1-1.tmp", "anemones");
  r = run_with(dir_, {"--jobs", "2"}, small);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(strays(dir_), std::vector<std::string>());
  r = run_index(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(strays(dir_), std::vector<std::string>());
  EXPECT_EQ(everything(tree(dir_ / "search")).find("anemones"), std::string::npos);
}

// The library makes its colour profiles at the first page it shows; threads that show their
// first pages at once once made them together (a double free, 1 run in 200). Many one-line
// pages on many threads, many times.
TEST_F(IndexE2eTest, ManyThreadsStartingTogether) {
  for (int i = 1; i <= 64; ++i) page(i, "rock-pools.pdf");
  write_file(dir_ / "doc_data.txt", "");
  int failed = 0;
  // Under AddressSanitizer a run takes three times as long: fewer, within the test's time.
  const int runs = daverova_test::kSanitized ? 100 : 300;
  for (int run = 0; run < runs && failed < 3; ++run) {
    const Result r = run_index(dir_, {"--jobs", "15"});
    if (r.status != 0 ||
        r.out != "Indexed 64 of 64 pages, 0 of them without text; the index is in search/.\n") {
      ++failed;
      ADD_FAILURE() << "run " << run << ": status " << r.status << "\n" << r.err;
    }
  }
}

// The same under helgrind, which sees the threads' first pages race where the crash above is
// too rare to be seen: not one possible data race.
TEST_F(IndexE2eTest, NoDataRaceUnderHelgrind) {
  if (daverova_test::kSanitized)
    GTEST_SKIP() << "valgrind does not run a program built with AddressSanitizer";
  if (!daverova_test::have_tool("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  for (int i = 1; i <= 8; ++i) page(i, i % 2 ? "rock-pools.pdf" : "spring-tides.pdf");
  write_file(dir_ / "doc_data.txt", "");
  const fs::path log = temp_.path() / "helgrind.log";
  const Result r =
      daverova_test::run_program(dir_, {"valgrind", "--tool=helgrind", "--log-file=" + log.string(),
                                        DAVEROVA_INDEX_BINARY, "--jobs", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(log);
  EXPECT_NE(report.find("ERROR SUMMARY"), std::string::npos) << report.substr(0, 2000);
  EXPECT_EQ(report.find("Possible data race"), std::string::npos) << report.substr(0, 6000);
}

// A page whose text overlaps itself 40,000 times (ten seconds to lay out) is read in drawing
// order with a warning; the other pages go on. The guard only ends a run gone wrong.
TEST_F(IndexE2eTest, APageWithTooMuchTextIsReadInDrawingOrder) {
  const Result r = index_guarded({"rock-pools.pdf", "heavy-text.pdf", "spring-tides.pdf"});
  expect_success(r,
                 "Warning: Page pg_0002.pdf holds 640023 bytes of text, too many to lay out in "
                 "reading order: its words are indexed in the order the page draws them.\n",
                 "Indexed 3 of 3 pages, 0 of them without text; the index is in search/.\n");
  const auto files = tree(dir_ / "search");
  EXPECT_NE(files.at("g-1/w/6865.js").find("\"heavy\",\"Fhnhe\""), std::string::npos)
      << files.at("g-1/w/6865.js").substr(0, 200);
  EXPECT_NE(files.at("g-1/w/7765.js").find("\"weed\",\"E\""), std::string::npos);
  EXPECT_NE(files.at("g-1/w/6f66.js").find("\"offshore\",\"G\""), std::string::npos);
}

// A real page (groff, two columns) whose word "periwin-kles" is hyphenated at the foot of a
// column, which the library's reading order leaves apart, and page 2 with the word whole:
// the joined word counts at the places of both parts of page 1, the parts stay words too.
TEST_F(IndexE2eTest, AWordHyphenatedAtAColumnFootIsIndexedWhole) {
  page(1, "hyphenation-1.pdf");
  page(2, "hyphenation-2.pdf");
  write_file(dir_ / "doc_data.txt", "");
  const Result r = run_index(dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto files = tree(dir_ / "search");
  EXPECT_NE(files.at("g-1/t/pg_0001.js").find("crab periwin- kles rock"), std::string::npos)
      << "the fixture no longer holds the split word";
  const std::string& words = files.at("g-1/w/7065.js");
  EXPECT_NE(words.find("\"periwinkles\",\"DAC\""), std::string::npos) << words;
  EXPECT_NE(words.find("\"periwin\",\"C\""), std::string::npos) << words;
  // "periwin" is the 21st word of page 1 (place 20, "U"), "kles" the next ("B" after it); the
  // places stand in the order of the words file, without the words.
  const std::string& places = files.at("g-1/p/7065.js");
  EXPECT_NE(places.find("\"places\":[\"U\",\"UBA\"]"), std::string::npos) << places;
}

// A page of small streams that draws one form 120 times over itself (Ghostscript): the
// drawings counted make it heavy, and it is read in drawing order (laid out, 16 s in
// pdftotext).
TEST_F(IndexE2eTest, APageThatDrawsAFormOverAndOverIsReadInDrawingOrder) {
  const Result r = index_guarded({"drawn-forms.pdf", "rock-pools.pdf"});
  expect_success(r,
                 "Warning: Page pg_0001.pdf holds 290023 bytes of text, too many to lay out in "
                 "reading order: its words are indexed in the order the page draws them.\n",
                 "Indexed 2 of 2 pages, 0 of them without text; the index is in search/.\n");
  const auto files = tree(dir_ / "search");
  EXPECT_NE(files.at("g-1/w/7765.js").find("\"weed\",\"C\""), std::string::npos);
}

// Out of memory under an address-space limit, on one thread and on two: the one message and
// status 1 whatever the limit, never an abort, and the earlier index as it was.
TEST_F(IndexE2eTest, OutOfMemoryLeavesTheEarlierIndex) {
  if (daverova_test::kSanitized) {
    GTEST_SKIP() << "under AddressSanitizer, whose shadow memory no address-space limit fits";
  }
  for (int i = 1; i <= 20; ++i) page(i, i % 2 ? "rock-pools.pdf" : "spring-tides.pdf");
  page(21, "heavy-text.pdf");
  write_file(dir_ / "doc_data.txt", "");
  ASSERT_EQ(run_index(dir_).status, 0);
  auto before = tree(dir_ / "search");
  int short_of_memory = 0;
  for (const char* jobs : {"1", "2"}) {
    for (const rlim_t megabytes : {400, 200, 120, 90, 60, 40, 25}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + ", " + std::to_string(megabytes) + " MB");
      daverova_test::RunOptions limit;
      limit.limits.address_space = megabytes << 20;
      const Result r = run_with(dir_, {"--jobs", jobs}, limit);
      if (r.status == 0) {
        before = tree(dir_ / "search");
        continue;
      }
      ++short_of_memory;
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Error: Out of memory.\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Out of memory\n"), std::string::npos) << "the library's own message";
      EXPECT_EQ(r.out, "");
      const auto now = tree(dir_ / "search");
      // The earlier index as it was (an abort in the library leaves the new generation's
      // folder, unnamed, for the next run to remove).
      for (const auto& f : before) {
        EXPECT_TRUE(now.count(f.first) == 1 && now.at(f.first) == f.second) << f.first;
      }
    }
  }
  EXPECT_GE(short_of_memory, 4) << "the limits never ran short";
  EXPECT_EQ(run_index(dir_).status, 0);
  EXPECT_EQ(strays(dir_), std::vector<std::string>());
}

// --wait (as daverova-site runs it beside the burst): the pages come one by one, in any
// order, and the index is the one of the finished folder once doc_data.txt comes, last; a
// name that is no page file of the burst's (pg_00007.pdf) is not taken for page 7.
TEST_F(IndexE2eTest, WaitReadsThePagesAsTheyComeUntilTheDataFile) {
  const std::string data =
      "NumberOfPages: 24\nBookmarkBegin\nBookmarkTitle: Spring tides\nBookmarkLevel: 1\n"
      "BookmarkPageNumber: 2\n";
  for (int i = 1; i <= 24; ++i)
    page(i, i % 5 == 0 ? "no-text.pdf" : i % 2 ? "rock-pools.pdf" : "spring-tides.pdf");
  write_file(dir_ / "doc_data.txt", data);
  const Result whole = run_index(dir_, {"--jobs", "3"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const fs::path coming = temp_.path() / "coming";
  const fs::path staged = temp_.path() / "staged";
  fs::create_directory(coming);
  fs::create_directory(staged);
  write_file(coming / "pg_00007.pdf", read_file(fixture("no-text.pdf")));
  daverova_test::Process run(coming, {DAVEROVA_INDEX_BINARY, "--wait", "--jobs", "3"});
  // Each file comes whole, by a rename, as the burst's and the links of daverova-site do.
  const auto arrive = [&](const std::string& name) {
    fs::copy_file(dir_ / name, staged / name);
    fs::rename(staged / name, coming / name);
  };
  std::vector<int> order(24);
  for (int i = 0; i < 24; ++i) order[static_cast<size_t>(i)] = i % 2 == 0 ? 24 - i : i;
  for (const int n : order) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", n);
    arrive(name);
    if (n % 6 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(run.ended()) << "the index did not wait for doc_data.txt";
  arrive("doc_data.txt");
  const Result waited = run.wait();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(waited.err, whole.err);
  EXPECT_EQ(waited.out, whole.out);
  EXPECT_TRUE(tree(coming / "search") == tree(dir_ / "search"));
}

}  // namespace
