#pragma once

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>
#include <string>

namespace daverova::fonts {

/// Gathers decoded stream data up to a bound; beyond it, stops the decoding by throwing
/// std::length_error.
class BoundedBuffer : public Pipeline {
 public:
  /// Appends to `out`, up to `limit` bytes in it.
  BoundedBuffer(std::string& out, size_t limit)
      : Pipeline("bounded buffer", nullptr), out_(out), limit_(limit) {}

  /// Appends `data`, or throws when that would exceed the bound.
  void write(unsigned char const* data, size_t len) override {
    if (out_.size() + len > limit_) {
      over_ = true;
      throw std::length_error("stream too large");
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }

  /// Nothing to finish.
  void finish() override {}

  /// Whether the data went beyond the bound.
  bool over() const { return over_; }

 private:
  std::string& out_;
  size_t limit_;
  bool over_ = false;
};

/// The most that `stream` may decode to within `limit`: 1 MB plus 100 times its encoded
/// length. Content and font programs compress far less; a filter chain that expands further
/// is a bomb, and is not decoded further.
size_t decode_bound(QPDFObjectHandle stream, size_t limit);

/// Decodes `stream` into `out` (which it empties first), at most `limit` bytes; false when
/// it cannot be decoded or is larger, which sets `too_large` (when given).
bool read_stream(QPDFObjectHandle stream, std::string& out, size_t limit,
                 bool* too_large = nullptr);

}  // namespace daverova::fonts
