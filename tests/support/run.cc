/*
 * Starts a program through the helper DAVEROVA_LIMIT_RUN and gathers its status, peak memory and
 * console output. The constructor forks the helper, which starts the program and leaves its
 * process number and final report as files in the capture folder. Two processes are therefore in
 * play: pid_ is the helper, which is waited for, and program_pid_ the program, which gets the
 * signals. The report is read only after the helper has ended, since it is written last.
 * run_program() joins these steps for the plain case.
 */
#include "support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/files.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace daverova_test {
namespace fs = std::filesystem;

namespace {

// The environment of the tests, with the given variables set (replaced when present).
std::vector<std::string> environment_with(const std::vector<std::string>& set) {
  std::vector<std::string> words;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string word = *entry;
    // Keeps the "=", so that setting PATH does not also replace a variable whose name merely
    // begins with PATH.
    const std::string name = word.substr(0, word.find('=') + 1);
    bool replaced = false;
    for (const std::string& pair : set) replaced |= pair.compare(0, name.size(), name) == 0;
    if (!replaced) words.push_back(word);
  }
  words.insert(words.end(), set.begin(), set.end());
  return words;
}

// The pointers lead into `words`, which must stay alive and unchanged until the exec; the closing
// null ends the list for execve().
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& word : words) out.push_back(word.data());
  out.push_back(nullptr);
  return out;
}

// {2, 15} gives "2,15", the form that --ignore reads.
std::string signal_list(const std::vector<int>& signals) {
  std::string list;
  for (const int signal : signals) list += (list.empty() ? "" : ",") + std::to_string(signal);
  return list;
}

}  // namespace

Process::Process(const fs::path& dir, const std::vector<std::string>& argv,
                 const RunOptions& options) {
  if (argv.empty()) {
    ADD_FAILURE() << "no program to start";
    return;
  }
  const std::string out_name = (capture_.path() / "stdout").string();
  const std::string err_name = (capture_.path() / "stderr").string();
  const std::string report_name = (capture_.path() / "report").string();
  std::string in_name = "/dev/null";
  if (!options.input.empty()) {
    in_name = (capture_.path() / "stdin").string();
    write_file(in_name, options.input);
  }
  // A program that runs as nobody still writes its console to these files, opened here.
  const std::string stdout_name = options.stdout_path.empty() ? out_name : options.stdout_path;

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> words{DAVEROVA_LIMIT_RUN,
                                 "--as",
                                 std::to_string(options.limits.address_space),
                                 "--fsize",
                                 std::to_string(options.limits.file_size),
                                 "--timeout",
                                 std::to_string(options.timeout_seconds)};
  // Options must come before the report name: the helper stops looking for them at the first word
  // without "--".
  if (!options.closed.empty()) words.insert(words.end(), {"--close", options.closed});
  if (!options.ignored.empty())
    words.insert(words.end(), {"--ignore", signal_list(options.ignored)});
  if (options.unprivileged) words.emplace_back("--unprivileged");
  // The user nobody may not be able to reach the build tree (a checkout in a private
  // folder): an unprivileged run starts a copy of the binary from the capture folder, which
  // everyone may enter.
  std::string program = argv[0];
  // A name without a slash is left alone, because the helper looks it up on PATH.
  if (options.unprivileged && program.find('/') != std::string::npos) {
    program = (capture_.path() / fs::path(argv[0]).filename()).string();
    fs::copy_file(argv[0], program);
    fs::permissions(capture_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }
  words.insert(words.end(), {report_name, program});
  words.insert(words.end(), argv.begin() + 1, argv.end());
  std::vector<char*> args = pointers(words);
  std::vector<std::string> env_words = environment_with(options.env);
  std::vector<char*> envp = pointers(env_words);
  const std::string work_dir = dir.string();

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to the exec.
    const int in = open(in_name.c_str(), O_RDONLY);
    const int out = open(stdout_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Merged output shares one open file and so one position; opening the file twice would let the
    // streams overwrite each other.
    const int err =
        options.merged ? out : open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    // Comes after the opens, so a relative stdout_path is taken from the directory of the tests,
    // not from `dir`.
    if (!work_dir.empty() && chdir(work_dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    // Reached only when the helper itself cannot start; wait() turns this status into a test
    // failure.
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

// Reaps the helper if wait() was not called. This blocks until the program ends, so one left
// stopped by pause() holds it up until it is resumed or killed.
Process::~Process() {
  if (pid_ > 0) wait();
}

// Polls for the file that the helper renames into place, so a readable file holds a whole number.
// The number is kept for later calls; the result is not positive when the helper ended before it
// was seen.
pid_t Process::program_pid() {
  while (program_pid_ <= 0 && pid_ > 0) {
    const std::string text = read_file(capture_.path() / "report.pid");
    if (text != "<unreadable>") {
      program_pid_ = std::stoi(text);
    } else if (ended()) {
      break;
    } else {
      usleep(200);
    }
  }
  return program_pid_;
}

void Process::signal(int signal) {
  const pid_t program = program_pid();
  // Once the helper has ended, the number may belong to another process.
  if (program > 0 && !ended()) kill(program, signal);
}

void Process::pause() {
  signal(SIGSTOP);
  // kill() returns before the program has stopped; its state in /proc says when it has.
  const std::string stat = "/proc/" + std::to_string(program_pid()) + "/stat";
  // At 100 microseconds a try, this allows at least 10 seconds.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string text = read_file(stat);
    // The state letter stands two places after the command name's closing parenthesis. The name
    // may hold parentheses itself, so the last one counts: "12 (a) b) T" gives T. The text for an
    // unreadable file has none, which leads to the return below.
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return;  // it has ended
    if (text[paren + 2] == 'T' || text[paren + 2] == 't') return;
    usleep(100);
  }
  ADD_FAILURE() << "the program did not stop";
}

void Process::resume() { signal(SIGCONT); }

// Asks without blocking. waitpid() hands out a status only once, so it is saved here for wait() to
// use; an error other than an interruption also counts as ended.
bool Process::ended() {
  if (pid_ <= 0 || wait_status_ >= 0) return true;
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid_) wait_status_ = status;
  return done != 0;
}

// True only when the condition held and the helper was still running afterwards. A limit of zero
// or less returns false without testing the condition.
bool Process::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return !ended();
    if (ended()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return false;
}

// The condition may pass between being seen and the program stopping, so it is tested again on the
// stopped program, which runs on if it no longer holds. All rounds share one deadline. On true the
// program stays stopped, and the caller has to resume it.
bool Process::pause_when(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (wait_until(condition, std::chrono::duration_cast<std::chrono::milliseconds>(
                                   end - std::chrono::steady_clock::now()))) {
    pause();
    if (condition()) return true;
    resume();
  }
  return false;
}

Outcome Process::wait() {
  Outcome outcome;
  // A second call gives an empty outcome.
  if (pid_ <= 0) return outcome;
  int wait_status = wait_status_;
  pid_t done = pid_;
  if (wait_status < 0) {
    while ((done = waitpid(pid_, &wait_status, 0)) < 0 && errno == EINTR) {
    }
  }
  // Cleared before the returns below, so that the destructor does not wait again.
  pid_ = -1;
  // The helper exits with 0 once it has written its report, however the program fared. Another
  // status means the run itself failed, whereas a program that could not be executed is reported
  // normally, with status 127.
  if (done < 0 || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    ADD_FAILURE() << "cannot run the program under " << DAVEROVA_LIMIT_RUN << " ("
                  << read_file(capture_.path() / "stderr") << ")";
    return outcome;
  }
  std::istringstream report(read_file(capture_.path() / "report"));
  int timed_out = 0;
  report >> outcome.status >> outcome.signal >> outcome.peak_rss_kb >> timed_out;
  outcome.timed_out = timed_out != 0;
  // Follows the shell's convention: a report of "-1 9 5120 1" gives signal 9, status 137 and
  // timed_out set.
  if (outcome.signal != 0) outcome.status = 128 + outcome.signal;
  outcome.out = read_file(capture_.path() / "stdout");
  outcome.err = read_file(capture_.path() / "stderr");
  // The file is missing when stdout_path sent the output elsewhere, as the one for standard error
  // is after a merged run.
  if (outcome.out == "<unreadable>") outcome.out.clear();
  if (outcome.err == "<unreadable>") outcome.err.clear();
  return outcome;
}

Outcome run_program(const fs::path& dir, const std::vector<std::string>& argv,
                    const RunOptions& options) {
  Process process(dir, argv, options);
  bool sent = false;
  if (options.signal != 0) {
    if (options.signal_when) {
      sent = process.wait_until(options.signal_when);
    } else {
      // Counted from the start of the helper, so the program itself has had slightly less time.
      std::this_thread::sleep_for(options.signal_after);
      sent = !process.ended();
    }
    if (sent) process.signal(options.signal);
  }
  Outcome outcome = process.wait();
  // Set last, because wait() returns a fresh outcome.
  outcome.sent = sent;
  return outcome;
}

std::vector<std::string> daverova_command(const std::vector<std::string>& args) {
  std::vector<std::string> argv{DAVEROVA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome run_daverova(const fs::path& work_dir, const std::vector<std::string>& args,
                     const RunOptions& options) {
  return run_program(work_dir, daverova_command(args), options);
}

std::string shell(const std::string& command, int* status) {
  // The empty directory means no chdir(): the command runs where the tests run. Its standard error
  // is dropped.
  const Outcome outcome = run_program({}, {"/bin/sh", "-c", command});
  if (status != nullptr) *status = outcome.status;
  return outcome.out;
}

bool have_tool(const std::string& tool) {
  int status = 0;
  // The name goes between single quotes, so it must not contain one.
  shell("command -v '" + tool + "' >/dev/null 2>&1", &status);
  if (status == 0) return true;
  // With CI set, a missing tool fails the test; elsewhere the caller just gets false.
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << tool << " is not installed";
  return false;
}

}  // namespace daverova_test
