#pragma once

#include <string_view>

namespace daverova {

/// Whether `message`, an exception's or a qpdf warning's, says that memory ran out: qpdf
/// turns zlib's failures into a std::runtime_error or a warning that holds zlib's words
/// ("insufficient memory") or its own ("zlib memory error"), never into std::bad_alloc, and
/// its warnings may say more after them. (An input that put those words into a warning would
/// only end its burst as out of memory.)
inline bool says_out_of_memory(std::string_view message) {
  return message.find(": insufficient memory") != std::string_view::npos ||
         message.find(": zlib memory error") != std::string_view::npos;
}

}  // namespace daverova
