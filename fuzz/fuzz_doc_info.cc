// Feeds arbitrary bytes to the document-information and page-label readers of the burst data
// file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/data_file.h"
#include "fuzz_check.h"
#include "settings/page_labels.h"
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

  // The label ranges are in page order, one per first page, each from a record of the input;
  // a label is bounded whatever the numbers (no label of a million M).
  daverova::PageLabels labels;
  daverova::parse_page_labels(bytes, labels);
  size_t prefixes = 0;
  size_t longest = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    FUZZ_CHECK(labels[i].first_page >= 1 && labels[i].start >= 1);
    if (i > 0) FUZZ_CHECK(labels[i - 1].first_page < labels[i].first_page);
    FUZZ_CHECK(labels[i].prefix.find('\n') == std::string::npos);
    prefixes += labels[i].prefix.size();
    if (labels[i].prefix.size() > longest) longest = labels[i].prefix.size();
  }
  FUZZ_CHECK(prefixes <= bytes.size());
  for (const daverova::LabelRange& range : labels) {
    for (const int64_t offset : {0, 1, 25, 26, 3998, 1000000}) {
      const int64_t page = int64_t{range.first_page} + offset;
      if (page > INT32_MAX) break;
      std::string label;
      daverova::append_page_label(label, labels, static_cast<int32_t>(page));
      // At most a hundred letters, fifteen roman letters or ten digits after the prefix.
      FUZZ_CHECK(label.size() <= longest + 100);
    }
  }
  std::string none;
  daverova::append_page_label(none, labels, 0);
  FUZZ_CHECK(none.empty());
  return 0;
}
