#include "common/console.h"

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

}  // namespace daverova
