#include "support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>

#include "support/files.h"

extern char** environ;

namespace daverova_test {
namespace fs = std::filesystem;

Process::Process(const fs::path& work_dir, const std::vector<std::string>& args,
                 const RunOptions& options) {
  const std::string out_name = (capture_.path() / "stdout").string();
  const std::string err_name = (capture_.path() / "stderr").string();
  const std::string report_name = (capture_.path() / "report").string();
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
  if (!options.closed.empty()) words.insert(words.end(), {"--close", options.closed});
  if (options.unprivileged) words.push_back("--unprivileged");
  // The user nobody may not be able to reach the build tree (a checkout in a private
  // folder): an unprivileged run starts a copy of the binary from the capture folder, which
  // everyone may enter.
  std::string program = options.program.empty() ? DAVEROVA_BINARY : options.program;
  if (options.unprivileged) {
    program = (capture_.path() / "daverova").string();
    fs::copy_file(options.program.empty() ? DAVEROVA_BINARY : options.program, program);
    fs::permissions(capture_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }
  words.insert(words.end(), {report_name, program});
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The environment of the tests, with the given variables set (replaced when present).
  std::vector<std::string> env_words;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string word = *entry;
    const std::string name = word.substr(0, word.find('=') + 1);
    bool replaced = false;
    for (const std::string& set : options.env) replaced |= set.compare(0, name.size(), name) == 0;
    if (!replaced) env_words.push_back(word);
  }
  env_words.insert(env_words.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  for (std::string& word : env_words) envp.push_back(word.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to the exec.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdout_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        options.merged ? out : open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

Process::~Process() {
  if (pid_ > 0) wait();
}

pid_t Process::program_pid() {
  while (program_pid_ <= 0 && pid_ > 0) {
    const std::string text = read_file(capture_.path() / "report.pid");
    if (text != "<unreadable>") {
      program_pid_ = std::stoi(text);
    } else {
      usleep(200);
    }
  }
  return program_pid_;
}

void Process::signal(int signal) {
  const pid_t program = program_pid();
  if (program > 0) kill(program, signal);
}

void Process::pause() {
  signal(SIGSTOP);
  // kill() returns before the program has stopped; its state in /proc says when it has.
  const std::string stat = "/proc/" + std::to_string(program_pid()) + "/stat";
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string text = read_file(stat);
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return;  // it has ended
    if (text[paren + 2] == 'T' || text[paren + 2] == 't') return;
    usleep(100);
  }
  ADD_FAILURE() << "the program did not stop";
}

void Process::resume() { signal(SIGCONT); }

Outcome Process::wait() {
  Outcome outcome;
  if (pid_ <= 0) return outcome;
  int wait_status = 0;
  pid_t done;
  while ((done = waitpid(pid_, &wait_status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (done < 0 || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    ADD_FAILURE() << "cannot run " << DAVEROVA_BINARY << " under " << DAVEROVA_LIMIT_RUN;
    return outcome;
  }
  std::istringstream report(read_file(capture_.path() / "report"));
  report >> outcome.status >> outcome.signal >> outcome.peak_rss_kb;
  if (outcome.signal != 0) outcome.status = 128 + outcome.signal;
  outcome.out = read_file(capture_.path() / "stdout");
  outcome.err = read_file(capture_.path() / "stderr");
  if (outcome.out == "<unreadable>") outcome.out.clear();
  if (outcome.err == "<unreadable>") outcome.err.clear();
  return outcome;
}

Outcome run_daverova(const fs::path& work_dir, const std::vector<std::string>& args,
                     const RunOptions& options) {
  Process run(work_dir, args, options);
  return run.wait();
}

}  // namespace daverova_test
