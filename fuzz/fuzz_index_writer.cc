// Feeds arbitrary bytes as the pages and bookmarks of a document to the index writer: pages
// split at form feeds (a page beginning with "\x01" could not be read), bookmarks from
// lines "\x02LEVEL PAGE TITLE" of the last page. Checks that every file is a script handing
// JSON to daverovaIndex(), that the names are the index's own, that the description comes
// last and names every shard, and that the words gathered in parts, as the threads of a run
// gather them, give the same files as gathered whole.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_file.h"
#include "fuzz_check.h"
#include "index/index_writer.h"
#include "index/words.h"

namespace {

constexpr size_t kMaxPages = 64;

bool is_hex_name(std::string_view name) {
  if (name.empty() || name.size() % 2 != 0) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Checks one file: its name and that it is a script of JSON with nothing raw in its strings.
void check_file(const daverova::IndexFile& file, const std::string& folder) {
  FUZZ_CHECK(file.bytes.rfind("daverovaIndex({", 0) == 0);
  FUZZ_CHECK(file.bytes.size() >= 18 && file.bytes.compare(file.bytes.size() - 4, 4, "});\n") == 0);
  for (size_t i = 0; i + 1 < file.bytes.size(); ++i) {
    FUZZ_CHECK(static_cast<unsigned char>(file.bytes[i]) >= 0x20);
  }
  if (file.name == "search/meta.js") return;
  FUZZ_CHECK(file.name.rfind(folder, 0) == 0);
  const std::string rest = file.name.substr(folder.size());
  FUZZ_CHECK(rest.size() > 5 && rest.compare(rest.size() - 3, 3, ".js") == 0);
  const std::string stem = rest.substr(2, rest.size() - 5);
  if (rest[0] == 't') {
    FUZZ_CHECK(rest.rfind("t/pg_", 0) == 0);
  } else if (rest[0] == 'c') {
    FUZZ_CHECK(rest == "codes.js");
  } else {
    FUZZ_CHECK((rest[0] == 'w' || rest[0] == 'p') && rest[1] == '/' && is_hex_name(stem));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const daverova::FoldTable& table = daverova::FoldTable::builtin();
  std::vector<daverova::PageText> pages;
  std::vector<daverova::IndexBookmark> marks;
  size_t at = 0;
  while (at <= input.size() && pages.size() < kMaxPages) {
    size_t end = input.find('\f', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view raw = input.substr(at, end - at);
    daverova::PageText page;
    page.read = raw.empty() || raw[0] != '\x01';
    if (page.read) daverova::prepare_page(page, raw, table);
    pages.push_back(std::move(page));
    // Bookmarks: "\x02LEVEL PAGE TITLE" lines of the page.
    for (size_t line = raw.find('\x02'); line != std::string_view::npos;
         line = raw.find('\x02', line + 1)) {
      const size_t stop = raw.find('\n', line);
      const std::string_view record =
          raw.substr(line + 1, stop == std::string_view::npos ? stop : stop - line - 1);
      if (record.size() < 2) continue;
      const auto level = static_cast<int32_t>(static_cast<unsigned char>(record[0]) % 8);
      const auto target =
          static_cast<int32_t>(static_cast<unsigned char>(record[1]) % (kMaxPages + 2)) - 1;
      marks.push_back({target, level, daverova::decode_references(record.substr(2))});
    }
    at = end + 1;
  }

  // The texts written with their codes come back whole.
  const daverova::TextCodes codes(daverova::texts_of(pages));
  for (const daverova::PageText& page : pages) {
    FUZZ_CHECK(daverova::decode_text(codes.encode(page.text), codes.codes()) == page.text);
  }

  const std::vector<daverova::IndexFile> files = daverova::build_index(pages, marks, table);
  FUZZ_CHECK(!files.empty() && files.back().name == "search/meta.js");
  std::map<std::string, std::string> whole;
  for (const daverova::IndexFile& file : files) {
    check_file(file, "search/");
    FUZZ_CHECK(whole.emplace(file.name, file.bytes).second);  // each name once
  }
  // Every shard the description lists is there, in both kinds.
  const std::string& meta = files.back().bytes;
  const size_t keys = meta.find("\"keys\":[");
  FUZZ_CHECK(keys != std::string::npos);
  const size_t close = meta.find(']', keys);
  for (size_t q = meta.find('"', keys + 8); q < close; q = meta.find('"', q + 1)) {
    const size_t end = meta.find('"', q + 1);
    const std::string key = meta.substr(q + 1, end - q - 1);
    FUZZ_CHECK(whole.count("search/w/" + key + ".js") == 1 &&
               whole.count("search/p/" + key + ".js") == 1);
    q = end;
  }

  // The words gathered in three parts on one thread each, into a generation's folder: the
  // same shards there, and a description that names the generation.
  daverova::IndexBuilder builder(3);
  const auto titles = daverova::titles_by_page(pages.size(), marks, table);
  std::vector<bool> read;
  for (size_t i = 0; i < pages.size(); ++i) {
    read.push_back(pages[i].read);
    if (!pages[i].read) continue;
    for (unsigned part = 0; part < builder.parts(); ++part) {
      builder.add_page_part(part, static_cast<uint32_t>(i + 1), pages[i].words, titles[i]);
    }
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].read) builder.add_hyphenated(static_cast<uint32_t>(i + 1), pages[i].hyphenated);
  }
  const std::vector<daverova::IndexFile> parted = builder.finish(read, marks, 2, "g-7");
  FUZZ_CHECK(!parted.empty() && parted.back().name == "search/meta.js");
  FUZZ_CHECK(parted.back().bytes.find("\"generation\":\"g-7\"") != std::string::npos);
  for (const daverova::IndexFile& file : parted) {
    check_file(file, "search/g-7/");
    if (file.name == "search/meta.js") continue;
    const auto found = whole.find("search/" + file.name.substr(std::string("search/g-7/").size()));
    FUZZ_CHECK(found != whole.end() && found->second == file.bytes);
  }
  return 0;
}
