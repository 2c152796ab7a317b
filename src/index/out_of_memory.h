#pragma once

namespace daverova {

/// Makes an abort of the PDF library for want of memory (it aborts where an allocation fails)
/// end the run as every other lack of memory does: "Error: Out of memory." and status 1. The
/// index of an earlier run stays as it was, as the new one is switched in last. Call it after
/// install_signal_cleanup(), whose handling of other aborts it keeps, and before anything is
/// written to standard error.
void report_library_out_of_memory();

}  // namespace daverova
