/*
 * Writes flushed console lines and, through a buffer over a file descriptor, keeps the errno of a
 * failed write so that it can be put into a message.
 */
#include "common/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace daverova {

void write_line(std::ostream& stream, std::string_view text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.put('\n');
  stream.flush();
}

void write_line(std::ostream& stream, std::string_view head, std::string_view tail) {
  stream.write(head.data(), static_cast<std::streamsize>(head.size()));
  write_line(stream, tail);
}

// Repeats after a short write: if 1000 of 4096 bytes are taken, the next call offers the other
// 3096.
bool DescriptorBuffer::drain() {
  const char* data = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  while (left > 0) {
    const ssize_t done = ::write(fd_, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // Only the first failure is kept; a write that returns 0 sets no errno, so it is recorded as
      // EIO.
      if (error_ == 0) error_ = done < 0 ? errno : EIO;
      // Unwritten bytes are dropped, so the destructor's sync() does not try them again.
      setp(buffer_, buffer_ + sizeof buffer_);
      return false;
    }
    data += done;
    left -= static_cast<size_t>(done);
  }
  setp(buffer_, buffer_ + sizeof buffer_);
  return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  // drain() has just emptied the buffer, so `c` fits.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

std::string reason_text(int error) {
  if (error == 0) return {};
  return std::string(" (") + std::strerror(error) + ")";
}

std::string stream_failure_reason(const std::ostream& stream) {
  const auto* buffer = dynamic_cast<const DescriptorBuffer*>(stream.rdbuf());
  return buffer != nullptr ? reason_text(buffer->error()) : std::string();
}

}  // namespace daverova
