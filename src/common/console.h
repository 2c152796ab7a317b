#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace daverova {

/// The two console streams; passed in so that tests can capture what a run prints.
struct Console {
  std::ostream& out;  ///< Standard output: banner, listing, page count, delimiter reports.
  std::ostream& err;  ///< Standard error: error messages.
};

/// Writes `text` and a newline to `stream` and flushes, so that lines on both console
/// streams appear in the order in which they were written.
void write_line(std::ostream& stream, std::string_view text);

/// Writes `head` followed by `tail` as one flushed line.
void write_line(std::ostream& stream, std::string_view head, std::string_view tail);

/// A stream buffer that writes to a file descriptor (standard output) and keeps the system's
/// reason for its first failed write, which a standard stream would lose.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
  ~DescriptorBuffer() override { sync(); }

  /// The errno value of the first failed write, 0 while none failed.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();

  const int fd_;
  int error_ = 0;
  char buffer_[4096];
};

/// " (REASON)" for the failure of `stream` when its buffer knows the system's reason (a
/// DescriptorBuffer), otherwise empty text.
std::string stream_failure_reason(const std::ostream& stream);

/// " (REASON)" for the errno value `error`; empty text for 0.
std::string reason_text(int error);

}  // namespace daverova
