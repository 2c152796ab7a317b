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

Run::Run(const fs::path& work_dir, const std::vector<std::string>& args,
         const RunOptions& options) {
  const std::string out_name = (capture_.path() / "stdout").string();
  const std::string err_name = (capture_.path() / "stderr").string();
  const std::string report_name = (capture_.path() / "report").string();
  const std::string stdout_name = options.stdout_path.empty() ? out_name : options.stdout_path;

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> words{DAVEROVA_LIMIT_RUN,
                                 std::to_string(options.limits.address_space),
                                 std::to_string(options.limits.file_size),
                                 options.closed.empty() ? "-" : options.closed,
                                 report_name,
                                 DAVEROVA_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char** entry = environ; *entry != nullptr; ++entry) env_words.emplace_back(*entry);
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

Run::~Run() {
  if (pid_ > 0) wait();
}

void Run::signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

Outcome Run::wait() {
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
  Run run(work_dir, args, options);
  return run.wait();
}

}  // namespace daverova_test
