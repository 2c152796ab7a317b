#pragma once

#include <ostream>

#include "common/disk.h"

namespace daverova {

/// Writes the six-line banner that opens every run.
void print_banner(std::ostream& out);

/// Writes the fifteen-line usage text.
void print_usage(std::ostream& out);

/// Runs the whole program on the command line `argv` with the files of `disk`, writing to
/// `out` and `err`; returns the exit status, 0 on success and 1 on failure.
int run(int argc, const char* const* argv, Disk& disk, std::ostream& out, std::ostream& err);

}  // namespace daverova
