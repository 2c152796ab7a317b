#pragma once

#include <cstdint>

#include "common/console.h"
#include "common/disk.h"
#include "render/toc_reuse.h"
#include "settings/page_labels.h"

namespace daverova {

/// What one run works with and keeps from one output file to the next: the file layer, the
/// console and the reuse of earlier tables of contents. Created by the run sequence and
/// passed down; nothing of it is process-wide.
struct RunContext {
  RunContext(Disk& disk_in, const Console& console_in) : disk(disk_in), console(console_in) {}

  Disk& disk;
  Console console;
  TocReuse toc;
  int32_t page_count = 0;    ///< The number of pages, once counted; the index set's label table.
  PageLabels labels;         ///< The page labels of the burst data file, once read.
  bool labels_read = false;  ///< Read at the first label variable of the run, not before.
};

}  // namespace daverova
