#include "common/program.h"

#include <cerrno>
#include <iostream>
#include <memory>
#include <new>

#include "common/console.h"
#include "common/process.h"
#include "version.h"

namespace daverova {
namespace {

// The slot of a stream's words that records that its failure was reported.
int reported_slot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

std::string directory_words(const std::string& shown) {
  return shown == "." || shown.empty() ? "this directory" : "the folder " + shown;
}

}  // namespace

int program_main(const std::function<int(std::ostream& out, std::ostream& err)>& body) {
  // Before anything is opened: no file may take the number of a closed console stream.
  open_standard_descriptors();
  install_signal_cleanup();
  // Damaged input can ask for more memory than there is: the run ends with a message and
  // the failure status rather than abort.
  try {
    // Standard output through a buffer of our own, which keeps the reason of a failed write.
    const auto out_buffer = std::make_unique<DescriptorBuffer>(1);
    std::ostream out(out_buffer.get());
    const int status = body(out, std::cerr);
    out.flush();
    return finish_output(status, out, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: Out of memory." << std::endl;
    return 1;
  }
}

int finish_output(int status, std::ostream& out, std::ostream& err) {
  if (out.good()) return status;
  long& reported = out.iword(reported_slot());
  if (reported == 0) {
    reported = 1;
    write_line(err, "Error: Unable to write to standard output.", stream_failure_reason(out));
  }
  return 1;
}

Request find_request(int argc, const char* const* argv, bool options_end) {
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options_end && argument == "--") break;
    if (argument == "--help") help = true;
    if (argument == "--version") version = true;
  }
  if (help) return Request::kHelp;
  return version ? Request::kVersion : Request::kRun;
}

int answer_request(Request request, std::string_view program,
                   const std::function<void(std::ostream&)>& print_usage, std::ostream& out,
                   std::ostream& err) {
  if (request == Request::kRun) return -1;
  if (request == Request::kHelp) {
    print_usage(out);
  } else {
    print_version(out, program);
  }
  return finish_output(0, out, err);
}

void print_version(std::ostream& out, std::string_view program) {
  write_line(out, program, std::string(" ") + kVersion);
}

bool lock_directory(Disk& disk, const std::string& shown, std::ostream& err) {
  // Two runs in one directory would write the same files at once: the second one ends here,
  // before it reads or writes anything.
  if (!disk.lock()) {
    write_line(err, "Error: Another daverova run is writing in " + directory_words(shown) + ".");
    return false;
  }
  const std::string problem = disk.lock_problem();
  if (!problem.empty()) {
    write_line(err,
               "Warning: Unable to lock " + directory_words(shown) +
                   ", so another run could write in it at the same time: ",
               problem);
  }
  return true;
}

std::string open_failure(const std::string& shown, int error) {
  return "Error: Unable to open output file: " + shown + reason_text(error);
}

std::string write_failure(const std::string& shown, int error) {
  return "Error: Unable to write output file: " + shown + reason_text(error);
}

std::string write_output(Disk& disk, const std::string& name, std::string_view bytes,
                         const std::string& shown) {
  errno = 0;
  const std::unique_ptr<OutputFile> file = disk.open_output(name);
  if (file == nullptr) return open_failure(shown, errno);
  if (!file->write(bytes) || !file->close()) return write_failure(shown, file->error());
  return {};
}

}  // namespace daverova
