#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"

namespace daverova {

/// Runs the body of a program's main: the standard descriptors opened, the signal clean-up
/// installed, standard output through a DescriptorBuffer. Returns the exit status: the
/// body's, or 1 after `Error: Out of memory.` or after a standard output that could not be
/// written (see finish_output).
int program_main(const std::function<int(std::ostream& out, std::ostream& err)>& body);

/// The exit status of a run that ended with `status`: `status` while everything written to
/// `out` (standard output) was written; otherwise 1, after `Error: Unable to write to
/// standard output. (REASON)` on `err`, written once for a stream however often this is
/// called.
int finish_output(int status, std::ostream& out, std::ostream& err);

/// What the arguments ask for besides a run.
enum class Request { kRun, kHelp, kVersion };

/// "--help" or "--version" among the whole arguments `argv[1]` on, up to a "--" when
/// `options_end` is set; help wins over version wherever each stands.
Request find_request(int argc, const char* const* argv, bool options_end = false);

/// Answers a help or version `request` of `program` on `out` (the usage by `print_usage`) and
/// gives the exit status as finish_output does; -1 when the request is a run.
int answer_request(Request request, std::string_view program,
                   const std::function<void(std::ostream&)>& print_usage, std::ostream& out,
                   std::ostream& err);

/// Writes the version line of a companion: `PROGRAM VERSION`.
void print_version(std::ostream& out, std::string_view program);

/// Takes the lock of the working directory, `shown` naming it in messages: "." gives "this
/// directory", another name "the folder NAME". False after `Error: Another daverova run is
/// writing in this directory.` on `err`; true otherwise, after `Warning: Unable to lock this
/// directory, so another run could write in it at the same time: PROBLEM` when the run goes
/// on without the lock.
bool lock_directory(Disk& disk, const std::string& shown, std::ostream& err);

/// Writes `bytes` as the whole output `name` of `disk`. Empty on success; otherwise the
/// message: `Error: Unable to open output file: SHOWN (REASON)` or `Error: Unable to write
/// output file: SHOWN (REASON)`, without " (REASON)" where the disk knows none.
std::string write_output(Disk& disk, const std::string& name, std::string_view bytes,
                         const std::string& shown);

/// The message of an output `shown` that could not be opened, with errno value `error`:
/// `Error: Unable to open output file: SHOWN (REASON)`, without " (REASON)" when unknown (0).
std::string open_failure(const std::string& shown, int error);

/// The message of an output `shown` whose write or close failed with errno value `error`:
/// `Error: Unable to write output file: SHOWN (REASON)`, without " (REASON)" when the
/// reason is unknown (0; the file layer of the process always knows it).
std::string write_failure(const std::string& shown, int error);

}  // namespace daverova
