#pragma once

#include "common/console.h"
#include "common/disk.h"
#include "render/toc_reuse.h"

namespace daverova {

/// What one run works with and keeps from one output file to the next: the file layer, the
/// console and the reuse of earlier tables of contents. Created by the run sequence and
/// passed down; nothing of it is process-wide.
struct RunContext {
  RunContext(Disk& disk_in, const Console& console_in) : disk(disk_in), console(console_in) {}

  Disk& disk;
  Console console;
  TocReuse toc;
};

}  // namespace daverova
