#pragma once

#include <ostream>

namespace daverova {

/// What a run of daverova-site is given besides its command line.
struct SiteEnvironment {
  std::ostream& out;      ///< Standard output: help, version and the closing summary.
  std::ostream& err;      ///< Standard error: messages and the progress line.
  bool terminal = false;  ///< Whether standard error is a terminal (for the progress line).
};

/// The run of daverova-site: makes or updates the site of a PDF in a folder; returns the
/// exit status (0 or 1). A stop signal ends the process as that signal does, with the site
/// as it was.
int run_site(int argc, char** argv, SiteEnvironment& env);

}  // namespace daverova
