#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace daverova {

/// A file opened for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;

  /// Reads up to `size` bytes into `buffer`; fewer only at the end of the file. Returns the
  /// number of bytes read, or -1 when reading failed.
  virtual long read(char* buffer, size_t size) = 0;

  /// The size the file has now, to size a buffer before reading; 0 when it cannot be told.
  /// Only reading tells how much there is.
  virtual size_t size_hint() const = 0;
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
  /// name names, since the watch was set; false from the first sign of a change on.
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

  /// Opens `name` for reading; null when it cannot be opened as a regular file (missing,
  /// without permission, a directory, a pipe, a device or a socket).
  virtual std::unique_ptr<InputFile> open_input(const std::string& name) = 0;

  /// True when `name` opens for reading as a regular file; it is closed again at once.
  virtual bool probe(const std::string& name) = 0;

  /// Starts watching the file `name`, for a reader about to read it whole; null where a
  /// change could go unseen, so that the file must be read at every use. A watch must not
  /// outlive its disk.
  virtual std::unique_ptr<FileWatch> watch(const std::string& name) = 0;

  /// Opens the output `name` for writing its whole content anew; null when it cannot be
  /// opened (a directory or other special file stands there, or the user may not write it).
  /// An existing file whose content comes out the same may be left as it is.
  virtual std::unique_ptr<OutputFile> open_output(const std::string& name) = 0;
};

/// How reading a whole file ended.
enum class ReadStatus {
  kRead,        ///< The whole file was read.
  kCannotOpen,  ///< It does not open as a file.
  kReadError,   ///< It opened, but reading it failed part of the way.
};

/// Reads the rest of `file` into `bytes`, replacing what they held.
ReadStatus read_all(InputFile& file, std::string& bytes);

/// Opens `name` on `disk` and reads it whole into `bytes`, replacing what they held.
ReadStatus read_whole_file(Disk& disk, const std::string& name, std::string& bytes);

}  // namespace daverova
