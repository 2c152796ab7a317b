// Feeds the template expander an arbitrary template, page numbers and burst data file.
//
// Input layout: four bytes page number, four bytes final page number, two bytes template
// length (all little-endian; missing bytes count as zero), then the template and, after
// it, the burst data file, which also gives the settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/data_file.h"
#include "common/names.h"
#include "fuzz_check.h"
#include "render/expand.h"
#include "render/run_context.h"
#include "render/toc_html.h"
#include "render/toc_reuse.h"
#include "settings/settings.h"
#include "support/memory_disk.h"

namespace {

using daverova::fuzz::count_of;

uint64_t little_endian(const uint8_t* data, size_t size, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    const uint64_t byte = at + i < size ? data[at + i] : 0;
    value |= byte << (8 * i);
  }
  return value;
}

struct Expansion {
  std::string output;
  std::string out;
  std::string err;
};

Expansion expand(const std::string& tmpl, int32_t page, int32_t final_page,
                 const daverova::SettingsMap& settings, daverova_test::MemoryDisk& disk) {
  std::ostringstream out;
  std::ostringstream err;
  daverova::RunContext context(disk, daverova::Console{out, err});
  {
    const auto output = disk.open_output("out.html");
    FUZZ_CHECK(output != nullptr);
    FUZZ_CHECK(daverova::expand_template(tmpl, *output, page, final_page, settings, context));
    FUZZ_CHECK(output->close());
  }
  return {*disk.file("out.html"), out.str(), err.str()};
}

// Lines the expander reads: every line feed ends one, and text after the last one is one
// more.
size_t template_lines(std::string_view tmpl) {
  const size_t feeds = count_of(tmpl, "\n");
  return feeds + (!tmpl.empty() && tmpl.back() != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto page = static_cast<int32_t>(static_cast<uint32_t>(little_endian(data, size, 0, 4)));
  const auto final_page =
      static_cast<int32_t>(static_cast<uint32_t>(little_endian(data, size, 4, 4)));
  const size_t header = std::min<size_t>(size, 10);
  const size_t rest = size - header;
  const size_t tmpl_size = std::min<size_t>(rest, little_endian(data, size, 8, 2));
  const std::string tmpl(reinterpret_cast<const char*>(data) + header, tmpl_size);
  std::string burst(reinterpret_cast<const char*>(data) + header + tmpl_size, rest - tmpl_size);

  daverova_test::MemoryDisk disk;
  disk.put(daverova::kBurstDataFile, burst);
  daverova::fold_crlf(burst);

  daverova::SettingsMap settings;
  settings["fullpdffn"] = "";
  daverova::read_doc_info_bytes(burst, settings);
  daverova::escape_title(settings);
  for (const auto& entry : settings) FUZZ_CHECK(!daverova::fuzz::holds_upper_case(entry.first));

  // The longest text one variable can write.
  size_t longest = sizeof("Page -2147483648");
  for (const char* key : {"title", "esctitle", "fullpdffn", "color1", "color2"}) {
    const auto found = settings.find(key);
    if (found != settings.end()) longest = std::max(longest, found->second.size());
  }
  for (const auto& [prefix, target] :
       {std::pair<const char*, const char*>{"toc.side.", "side"}, {"", "_top"}, {"toc.", "_top"}}) {
    std::ostringstream err;
    std::string from_bytes;
    daverova::build_toc_from_bytes(from_bytes, burst, prefix, target, err);
    std::string from_file;
    daverova::TocReuse reuse;
    daverova::build_toc_html(from_file, daverova::kBurstDataFile, prefix, target, disk, reuse, err);
    FUZZ_CHECK(from_file == from_bytes);
    longest = std::max(longest, from_bytes.size());
  }

  const Expansion first = expand(tmpl, page, final_page, settings, disk);
  // Each variable takes at least its two-byte opening delimiter and writes at most
  // `longest` bytes; the rest is copied, plus one line feed per line and the extra line.
  const size_t lines = template_lines(tmpl);
  FUZZ_CHECK(first.output.size() <= tmpl.size() + lines + 1 + count_of(tmpl, "%%") * longest);

  // Console reports grow linearly too: per variable at most an unrecognised-variable
  // report (its text cut at 2,047 bytes) and one line from the table-of-contents builder;
  // per line at most one mismatched-delimiter report, which shows the rest of the line.
  const size_t per_variable = 2047 + 200 + sizeof daverova::kBurstDataFile;
  FUZZ_CHECK(first.out.size() + first.err.size() <=
             tmpl.size() + 32 * lines + count_of(tmpl, "%%") * per_variable);

  const Expansion second = expand(tmpl, page, final_page, settings, disk);
  FUZZ_CHECK(second.output == first.output);
  FUZZ_CHECK(second.out == first.out);
  FUZZ_CHECK(second.err == first.err);

  // Without a burst data file no table of contents adds a line, and no setting holds a
  // line feed: the output has exactly one line more than the template.
  daverova_test::MemoryDisk bare_disk;
  const Expansion bare = expand(tmpl, page, final_page, settings, bare_disk);
  FUZZ_CHECK(count_of(bare.output, "\n") == lines + 1);
  FUZZ_CHECK(!bare.output.empty() && bare.output.back() == '\n');
  return 0;
}
