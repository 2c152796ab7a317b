/*
 * Fills the map of named texts from a burst data file and from the command line, and derives and
 * prints entries from it. Both sources pass their names through lower_key before storing, so they
 * meet under one key and the value stored last wins. escape_title works from the title the map
 * holds at that moment, so it has to run after both sources.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cstring>

#include "common/console.h"
#include "common/data_file.h"

namespace daverova {

bool ByteLess::operator()(std::string_view a, std::string_view b) const {
  const size_t common = std::min(a.size(), b.size());
  // memcmp compares bytes as unsigned char, whatever the signedness of char.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

std::string lower_key(std::string_view key) {
  std::string lowered(key);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lowered;
}

void read_doc_info_bytes(std::string_view bytes, SettingsMap& map) {
  DataFileReader reader(bytes);
  std::string pending_key;
  std::string pending_value;
  std::string_view word;
  std::string_view content;
  while (!reader.failed()) {
    if (!reader.read_word(word)) break;
    if (word == kInfoKey) {
      // A field that ends the data right after its tag leaves the pending key as it was.
      if (reader.read_text(content)) pending_key.assign(content.data(), content.size());
    } else if (word == kInfoValue) {
      if (reader.read_text(content)) pending_value.assign(content.data(), content.size());
      // A value with no key before it is not stored. When the value's text cannot be read, the key
      // is still stored, with pending_value as it stands.
      if (!pending_key.empty()) {
        map[lower_key(pending_key)] = pending_value;
        pending_key.clear();
        pending_value.clear();
      }
    } else {
      // Only this line is passed over: the burst tool puts a line holding the single word
      // InfoBegin before every pair, and the pair's key line must not go with it.
      reader.skip_rest_of_line();
      // Forgetting the key here keeps a value that follows an unrelated line from being stored
      // under an earlier key.
      pending_key.clear();
      pending_value.clear();
    }
  }
}

bool read_doc_info(const std::string& file_name, SettingsMap& map, Disk& disk, std::ostream& err) {
  std::string bytes;
  std::string reason;
  switch (disk.read_whole_file(file_name, bytes, &reason)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kNoFile:
    case ReadStatus::kCannotOpen:
      write_line(err, "Error: Unable to open: ", file_name);
      return false;
    case ReadStatus::kReadError:
      write_line(err, "Error: Unable to read: ", file_name + " (" + reason + ")");
      return false;
  }
  // Without this, values from a file with CRLF line ends would keep a trailing carriage return.
  fold_crlf(bytes);
  read_doc_info_bytes(bytes, map);
  return true;
}

void apply_cmdline_overrides(int argc, const char* const* argv, int first_index, SettingsMap& map) {
  std::string pending_name;
  for (int i = first_index; i < argc; ++i) {
    const char* arg = argv[i];
    // A leading dash always makes a name, so `-a -b c` stores only b, and a value cannot begin
    // with a dash. An empty argument counts as a value.
    if (arg[0] == '-') {
      pending_name = arg + 1;
    } else if (!pending_name.empty()) {
      map[lower_key(pending_name)] = arg;
      pending_name.clear();
    }
  }
}

std::string percent_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size() * 3);
  for (const char c : text) {
    // The unsigned type keeps the table index in range for bytes from 0x80 up: 0xE9 gives 14 and
    // 9, hence %E9.
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= 'a' && byte <= 'z');
    if (keep) {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0xF]);
    }
  }
  return escaped;
}

void escape_title(SettingsMap& map) {
  const auto title = map.find("title");
  if (title == map.end()) return;
  // Inserting into a std::map leaves the iterator `title` valid.
  map["esctitle"] = percent_escape(title->second);
}

void list_settings(const SettingsMap& map, std::ostream& out) {
  write_line(out, "Info read from file and/or command line:");
  std::string line;
  for (const auto& [key, value] : map) {
    line.assign("   ");
    line.append(key).append(" = ").append(value);
    write_line(out, line);
  }
  write_line(out, "");
}

}  // namespace daverova
