#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "common/disk.h"

namespace daverova {

/// What the tables of contents of a run keep from one build to the next: the bytes of the
/// burst data file that the last build was made from, its outline and the texts built from
/// it. A call that reads the same bytes again hands out the same text without building it
/// anew. Where the disk can watch the file for changes, a call on a file that has not
/// changed reads nothing at all; elsewhere every call reads the file. Either way a change
/// shows at the next call.
class TocReuse {
 public:
  TocReuse();
  TocReuse(const TocReuse&) = delete;
  TocReuse& operator=(const TocReuse&) = delete;
  ~TocReuse();

  /// Makes the outline of `data_file` on `disk` current: reads the file whole unless a watch
  /// shows it unchanged since the last read, and builds the outline anew only when the bytes
  /// differ from those of the last build. False when the file cannot be opened or read;
  /// nothing is then current.
  bool read(Disk& disk, const std::string& data_file);

  /// The message of the defect that ended the current outline, or null.
  const char* message() const;

  /// Appends the table of contents of the current outline in the given link style.
  void append_text(std::string& result, std::string_view prefix, std::string_view target);

  /// The bytes of the texts kept for later calls: what the reuse costs in memory.
  size_t kept_text_bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Appends the table of contents of the burst data file `data_file`, as the file is at this
/// call, to `result`; every link reads pg_NNNN.<prefix>html with the given target. The text
/// is what a build from the file's bytes gives, though it may come from `reuse` rather than
/// be built again. A file that cannot be read, and a defect of its bookmark list, are
/// reported on `err`.
void build_toc_html(std::string& result, const std::string& data_file, std::string_view prefix,
                    std::string_view target, Disk& disk, TocReuse& reuse, std::ostream& err);

}  // namespace daverova
