// daverova-index itself, in fresh folders, on page PDFs made by pdflatex (and qpdf for the
// encrypted ones): exit status, both console streams and the index files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts `argv` in `dir` with standard input empty and both outputs in the files `out` and
// `err`, and waits for it; returns its exit status, -1 when a signal ended it.
int spawn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& out,
          const fs::path& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int raw = 0;
  if (pid < 0 || ::waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Runs the binary in `dir`.
Result run_index(const fs::path& dir, const std::vector<std::string>& args = {}) {
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
  std::vector<std::string> argv = {DAVEROVA_INDEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r;
  r.status = spawn(dir, argv, out, err);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

fs::path fixture(const std::string& name) { return fs::path(DAVEROVA_INDEX_FIXTURES) / name; }

std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path());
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
  EXPECT_NE(anemones.find("\"anemones\":\"1\""), std::string::npos) << anemones;
  // Accents folded, and pdflatex's ligatures ("fi" in "find", "ffi" in "office") spelt out.
  EXPECT_NE(read_file(dir_ / "search/g-1/w/616e.js").find("\"angstrom\":\"1\""), std::string::npos);
  EXPECT_NE(read_file(dir_ / "search/g-1/w/6e61.js").find("\"naive\":\"1\""), std::string::npos);
  const std::string of = read_file(dir_ / "search/g-1/w/6f66.js");
  EXPECT_NE(of.find("\"office\":\"7,1\""), std::string::npos) << of;
  EXPECT_NE(of.find("\"offshore\":\"7,1\""), std::string::npos) << of;
  const std::string meta = read_file(dir_ / "search/meta.js");
  EXPECT_NE(meta.find("\"pages\":8,"), std::string::npos);
  EXPECT_NE(
      meta.find(
          "\"marks\":[[1,1,\"Rock pools\"],[7,1,\"Spring tides\"]],\"cover\":[0,0,0,0,0,0,1,1],"
          "\"unread\":[3,4,5,6]"),
      std::string::npos)
      << meta.substr(0, 400);
  // The texts two pages a file; none for two pages without any.
  EXPECT_NE(read_file(dir_ / "search/g-1/t/pg_0001.js").find("anemones"), std::string::npos);
  EXPECT_NE(read_file(dir_ / "search/g-1/t/pg_0007.js").find("offshore"), std::string::npos);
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
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Warning: Unable to read doc_data.txt; the pages are indexed without their "
              "bookmarks.\n");
    EXPECT_EQ(r.out, "Indexed 24 of 24 pages, 4 of them without text; the index is in search/.\n");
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
  EXPECT_EQ(r.err, "Error: Unable to make the index folder: search\n");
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
  EXPECT_EQ(r.err, "Error: Unable to open output file: search/meta.js\n");
  EXPECT_TRUE(fs::is_fifo(dir_ / "search/meta.js"));
}

TEST_F(IndexE2eTest, ProgressOnATerminalOnly) {
  page(1, "rock-pools.pdf");
  page(2, "spring-tides.pdf");
  write_file(dir_ / "doc_data.txt", "");
  // script(1) gives the program a terminal; its typescript holds what the terminal showed.
  const fs::path typescript = temp_.path() / "typescript";
  ASSERT_EQ(spawn(dir_, {"/usr/bin/script", "-qec", DAVEROVA_INDEX_BINARY, typescript.string()},
                  temp_.path() / "script.out", temp_.path() / "script.err"),
            0);
  const std::string shown = read_file(typescript);
  EXPECT_NE(shown.find("\rIndexing: page "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 2"), std::string::npos) << shown;
  // Not a terminal: the closing line alone.
  const Result r = run_index(dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Indexed 2 of 2 pages, 0 of them without text; the index is in search/.\n");
}

}  // namespace
