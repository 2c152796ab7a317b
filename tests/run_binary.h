#pragma once

#include <string>
#include <vector>

namespace daverova_test {

/// What one run of a program left behind on the console.
struct RunOutput {
  int status = -1;  ///< Exit status; 128 plus the signal number when it was killed.
  std::string out;  ///< Everything written to standard output, byte for byte.
  std::string err;  ///< Everything written to standard error, byte for byte.
};

/// Runs `program` with `args` (argument 0 is set to "daverova") in the directory `work_dir`,
/// with standard input empty and both output streams captured in files outside `work_dir`,
/// and waits for it to end. With `merged`, standard error goes to the same file as standard
/// output, so `out` shows the order of the lines of both and `err` stays empty.
RunOutput run_binary(const std::string& program, const std::string& work_dir,
                     const std::vector<std::string>& args, bool merged = false);

}  // namespace daverova_test
