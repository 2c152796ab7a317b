/*
 * Starts the daverova binary as a child process and hands its exit status, signal, peak memory and
 * console output back to a test. Results travel through files: a private TempDir holds the two
 * output streams and the report of the limit helper, which are read once the helper has been
 * waited for. Two levels of status are kept apart: the helper's own must be 0, and that of the
 * program comes from the report. The other functions prepare and inspect files around such runs.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace daverova::testing {
namespace fs = std::filesystem;

TempDir::TempDir(const fs::path& base) {
  std::string pattern = (base / "daverova-test-XXXXXX").string();
  // mkdtemp fills in the six X characters in place and returns a pointer into pattern, so the name
  // is copied to path_ before pattern goes away.
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code error;
  // A test may have left a directory without write permission behind.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

Outcome run_daverova(const fs::path& work_dir, const std::vector<std::string>& args,
                     const Limits& limits) {
  const TempDir capture;
  const std::string out_name = (capture.path() / "stdout").string();
  const std::string err_name = (capture.path() / "stderr").string();
  const std::string report_name = (capture.path() / "report").string();
  std::vector<std::string> words{DAVEROVA_LIMIT_RUN, std::to_string(limits.address_space),
                                 std::to_string(limits.file_size), report_name, DAVEROVA_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not grow or change after this.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Outcome outcome;
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to the exec.
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return outcome;
  }
  int wait_status = 0;
  // A crash of the program still passes this check: killed by signal 11, it makes the helper
  // report "-1 11 ..." and exit 0. Only a failure to set up or run the helper ends here, and
  // outcome then keeps its status of -1.
  if (waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status) ||
      WEXITSTATUS(wait_status) != 0) {
    ADD_FAILURE() << "cannot run " << DAVEROVA_BINARY << " under " << DAVEROVA_LIMIT_RUN;
    return outcome;
  }
  std::istringstream report(read_file(report_name));
  report >> outcome.status >> outcome.signal >> outcome.peak_rss_kb;
  outcome.out = read_file(out_name);
  outcome.err = read_file(err_name);
  return outcome;
}

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so that a late write error also shows in fail().
  stream.close();
  ASSERT_FALSE(stream.fail()) << "cannot write " << path;
}

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) return "<unreadable>";
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string banner() {
  // The program runs once per process, at the first call; later calls return the same text, even
  // if that run gave none.
  static const std::string text = [] {
    const TempDir dir;
    return run_daverova(dir.path(), {"--version"}).out;
  }();
  return text;
}

}  // namespace daverova::testing
