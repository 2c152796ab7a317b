#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "common/disk.h"

namespace daverova {

/// Orders keys byte by byte, each byte taken as an unsigned value; a key that is a prefix
/// of another comes first.
struct ByteLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

/// The named texts that fill the templates: keys are unique, never hold A to Z when they
/// come from the data file or the command line, and are kept in unsigned byte order.
using SettingsMap = std::map<std::string, std::string, ByteLess>;

/// Returns `key` with the letters A to Z lowered; every other byte is kept.
std::string lower_key(std::string_view key);

/// Adds the document information pairs of burst data `bytes` (line ends folded) to `map`.
void read_doc_info_bytes(std::string_view bytes, SettingsMap& map);

/// Reads the document information of the burst data file `file_name` on `disk` into `map`;
/// false, after writing "Error: Unable to open: " or "Error: Unable to read: " and the name
/// to `err`, when it cannot be opened or read.
bool read_doc_info(const std::string& file_name, SettingsMap& map, Disk& disk, std::ostream& err);

/// Stores each "-name value" pair among `argv[first_index]` to `argv[argc - 1]` under the
/// lowered name; anything else is dropped silently.
void apply_cmdline_overrides(int argc, const char* const* argv, int first_index, SettingsMap& map);

/// Returns `text` with every byte but the 62 ASCII letters and digits written as %XX.
std::string percent_escape(std::string_view text);

/// Sets `esctitle` to the escaped `title` when the map holds a title.
void escape_title(SettingsMap& map);

/// Writes the settings listing to `out`: a heading, one line per entry, an empty line.
void list_settings(const SettingsMap& map, std::ostream& out);

}  // namespace daverova
