#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace daverova {

/// The folder of the running program, from /proc/self/exe; empty when it cannot be known.
std::string own_folder();

/// The path of the program `name`: beside the running program (`self_folder`), then at
/// `build_path` relative to it (its place in the build tree), then on PATH; empty when none
/// of them is an executable file.
std::string find_program(const std::string& self_folder, const std::string& name,
                         const std::string& build_path);

/// The folder of the installed or built skin `name` (default, php): the installed one
/// (share/daverova/skins beside the program's bin folder), then the build tree's
/// (skins/NAME beside the program); empty when there is none.
std::string find_skin(const std::string& self_folder, const std::string& name);

/// Size, modification time and inode of `path`, as text that changes when the file does;
/// "none" for an empty path.
std::string file_identity(const std::string& path);

/// Makes the usual signals that end a process stop the run instead: the running programs
/// get SIGTERM and stop_signal() says which signal came. SIGXFSZ is ignored, so that a
/// write past the file-size limit fails as an ordinary write does, in the programs too.
void install_stop_signals();

/// The signal that asked the run to stop, or 0.
int stop_signal();

/// Ends the process as `signal` would have (status 128 plus its number).
[[noreturn]] void end_by_signal(int signal);

/// One program run as a child process in a folder, its standard output and standard error
/// kept in memory files.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  /// Starts `program` with `args` (argument 0 excluded) in the folder `folder`; false, with
  /// the reason in `*err`, when it cannot be started.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::string& folder, std::string* err);

  /// True once the child has ended and was waited for.
  bool ended() const { return ended_; }

  /// Waits without blocking; true when the child has ended (now or before).
  bool poll_end();

  /// The descriptor that becomes readable when the child ends (a pidfd), or -1.
  int end_descriptor() const { return pidfd_; }

  /// The wait status of the ended child.
  int status() const { return status_; }

  /// True when the child ended with exit status 0.
  bool succeeded() const;

  /// "exit status N" or "ended by signal N".
  std::string how_it_ended() const;

  /// What the child wrote on standard output (`which` 1) or standard error (2), at most
  /// 1 MB of it.
  std::string output(int which) const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_ = -1;
  int err_ = -1;
  int slot_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

/// Waits until every child of `children` has ended, calling `tick` at least every
/// `tick_ms` milliseconds meanwhile; after a stop signal, a child that lives on for 5 s more
/// gets SIGKILL.
void wait_for(const std::vector<Child*>& children, const std::function<void()>& tick,
              int tick_ms = 100);

}  // namespace daverova
