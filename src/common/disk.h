#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace daverova {

/// How reading a whole file ended.
enum class ReadStatus {
  kRead,        ///< The whole file was read, to its end.
  kNoFile,      ///< No regular file stands under the name: nothing, a directory or a special file.
  kCannotOpen,  ///< A regular file (or what may be one) stands there but does not open.
  kReadError,   ///< It opened, but reading it failed part of the way.
};

/// A generated file opened for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  /// Writes `bytes`; false when the write failed, after which every later write fails too.
  virtual bool write(std::string_view bytes) = 0;

  /// Completes the file and closes it; false when a write or the completion failed. Until it
  /// succeeds, the name holds what it held before; an output dropped without it is discarded.
  virtual bool close() = 0;

  /// The system's reason (an errno value) for the failure of the last write() or close(), or
  /// 0 when none is known.
  virtual int error() const { return 0; }
};

/// Tells whether a file may have changed since the watch was set.
class FileWatch {
 public:
  virtual ~FileWatch() = default;

  /// True while the file has certainly not changed, neither in content nor in what its
  /// name names, since the watch was set; false from the first sign of a change, or of a
  /// doubt, on.
  virtual bool unchanged() = 0;
};

/// Every access of a run to files, so that the run can be tested on files held in memory.
/// What counts as a readable file and how a failed write shows are decided here, once.
class Disk {
 public:
  virtual ~Disk() = default;

  /// Takes the advisory lock of the working directory for the rest of the run; false when
  /// another run holds it.
  virtual bool lock() = 0;

  /// After lock() returned true: empty when the lock is held; otherwise why it could not be
  /// taken (the run goes on without it), ending with the system's reason.
  virtual std::string lock_problem() const { return {}; }

  /// Reads the regular file `name` whole into `bytes`, replacing what they held, up to the
  /// end of the file whatever size the file reports; no open blocks. On failure `bytes` are
  /// empty and `*err` (when not null) gets the system's reason, except for kNoFile.
  virtual ReadStatus read_whole_file(const std::string& name, std::string& bytes,
                                     std::string* err) = 0;

  /// True when `name` opens for reading as a regular file; it is closed again at once.
  virtual bool probe(const std::string& name) = 0;

  /// Starts watching the file `name`, for a reader about to read it whole: set before the
  /// read, the watch shows any change made during or after it. Null where a change could go
  /// unseen, so that the file must be read at every use. Several watches of one file may
  /// stand at once; a watch must not outlive its disk.
  virtual std::unique_ptr<FileWatch> watch(const std::string& name) = 0;

  /// Opens the output `name` for writing its whole content anew; null when it cannot be
  /// opened (a directory or other special file stands there, the user may not write it, no
  /// file can be made there), errno then holding the system's reason (left as it was where
  /// the disk has none). An existing file whose content comes out the same may be left as it
  /// is.
  virtual std::unique_ptr<OutputFile> open_output(const std::string& name) = 0;
};

}  // namespace daverova
