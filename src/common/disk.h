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

  /// Completes and closes the file; false when a write or the completion failed.
  virtual bool close() = 0;
};

/// Every access of a run to files, so that the run can be tested on files held in memory.
/// What counts as a readable file and how a failed write shows are decided here, once.
class Disk {
 public:
  virtual ~Disk() = default;

  /// Opens `name` for reading; null when it cannot be opened as a file (missing, without
  /// permission, or a directory).
  virtual std::unique_ptr<InputFile> open_input(const std::string& name) = 0;

  /// True when `name` opens for reading as a file; it is closed again at once.
  virtual bool probe(const std::string& name) = 0;

  /// Creates `name`, or truncates it, for writing; null when it cannot be opened.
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
