// Feeds arbitrary bytes to the document-information reader of the burst data file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/burst_reader.h"
#include "fuzz_check.h"
#include "settings/settings.h"

using daverova::SettingsMap;
using daverova::fuzz::holds_upper_case;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  daverova::fold_crlf(bytes);
  FUZZ_CHECK(bytes.size() <= size);

  // Writing every line end as carriage return and line feed and folding again gives the
  // same bytes back.
  std::string crlf;
  for (const char c : bytes) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  daverova::fold_crlf(crlf);
  FUZZ_CHECK(crlf == bytes);

  SettingsMap map;
  map["fullpdffn"] = "given";
  daverova::read_doc_info_bytes(bytes, map);

  size_t stored = 0;
  for (const auto& [key, value] : map) {
    FUZZ_CHECK(!holds_upper_case(key));
    // A field ends at its line end, so no stored text holds one.
    FUZZ_CHECK(key.find('\n') == std::string::npos);
    FUZZ_CHECK(value.find('\n') == std::string::npos);
    if (key != "fullpdffn") stored += key.size() + value.size();
  }
  // Every stored key and value comes from its own field of the input.
  FUZZ_CHECK(stored <= bytes.size());
  const auto given = map.find("fullpdffn");
  FUZZ_CHECK(given != map.end());

  SettingsMap again;
  again["fullpdffn"] = "given";
  daverova::read_doc_info_bytes(bytes, again);
  FUZZ_CHECK(again == map);
  return 0;
}
