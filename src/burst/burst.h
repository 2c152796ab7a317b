#pragma once

#include <ostream>

#include "burst/burst_folder.h"
#include "burst/options.h"
#include "common/disk.h"

namespace daverova {

/// Bursts `options.input` into `options.folder`: one PDF per page, links into the document
/// rewritten to the pages' reading views, then doc_data.txt, all written under the staging
/// folder and put in place at the end, when nothing failed (see Staging); the page files of
/// a longer earlier burst are removed then. The input is read through `disk` before the
/// folder is entered, the outputs written through it after. Nothing is changed when the
/// input cannot be read as a PDF. Returns the exit status: 0, or 1 after a failure reported
/// on `err`.
int burst(const BurstOptions& options, Disk& disk, BurstFolder& folder, std::ostream& out,
          std::ostream& err);

/// The whole run from the command line: parse_burst_arguments, then burst, with a progress
/// line on `err` when `progress` is set (standard error is a terminal).
int run_burst(int argc, const char* const* argv, Disk& disk, BurstFolder& folder, std::ostream& out,
              std::ostream& err, bool progress);

}  // namespace daverova
