#include "index/poppler_extract.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zlib.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace daverova {
namespace {

void ignore_message(const std::string& /*message*/, void* /*closure*/) {}

// The smallest document the library opens, with one line of text. poppler-cpp makes the
// library's global settings when the first document is loaded and destroys them when the
// last one goes; with documents coming and going on several threads, one thread could then
// destroy them while another makes them anew (a double free, seen once in ten runs on 15
// threads). A document kept open for the whole run keeps them alive; its page shown once
// makes the colour profiles the library creates at its first page, before any thread could
// create them at the same time as another.
constexpr char kKeeper[] =
    "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 99 20]/Contents 4 0 R"
    "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>endobj\n"
    "4 0 obj<</Length 33>>stream\nBT /F1 9 Tf 2 6 Td (keeper) Tj ET\nendstream endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

// Past these, a page is first read in drawing order, which takes time linear in its text,
// to see whether its text is small enough to lay out: what its streams decode to, in bytes,
// and the number of times they draw a form ("Do"), each of which may draw text again.
constexpr size_t kMaxStreamBytes = 512 * 1024;
constexpr size_t kMaxDraws = 64;

// What a stream decodes to: its bytes, and how many "Do" operators they hold.
struct StreamLoad {
  size_t bytes = 0;
  size_t draws = 0;
};

// Counts "Do" operators (the name between white space) in decoded bytes, across buffers.
// Only the bytes around a "D" are looked at: the check reads every stream of every page.
struct DrawCounter {
  char last[3] = {' ', ' ', ' '};  // the last three bytes seen, the latest last
  size_t draws = 0;
  static bool blank(char c) { return c != '\0' && std::strchr(" \t\r\n\f", c) != nullptr; }
  static bool ends_name(char c) { return c != '\0' && std::strchr(" \t\r\n\f/[<(", c) != nullptr; }
  // The byte at `i` of `data`, or before it, of the buffers before.
  char at(const unsigned char* data, ptrdiff_t i) const {
    return i >= 0 ? static_cast<char>(data[i]) : last[3 + i];
  }
  void add(const unsigned char* data, size_t size) {
    const auto n = static_cast<ptrdiff_t>(size);
    const auto is_draw = [&](ptrdiff_t k) {  // a "Do" whose "D" stands at `k`
      return at(data, k) == 'D' && at(data, k + 1) == 'o' && ends_name(at(data, k + 2)) &&
             blank(at(data, k - 1));
    };
    for (ptrdiff_t k = -2; k <= 0 && k + 2 < n; ++k) draws += is_draw(k) ? 1 : 0;
    for (ptrdiff_t k = 1; k + 2 < n; ++k) {
      const void* found = std::memchr(data + k, 'D', static_cast<size_t>(n - 2 - k));
      if (found == nullptr) break;
      k = static_cast<const unsigned char*>(found) - data;
      draws += is_draw(k) ? 1 : 0;
    }
    for (size_t i = size > 3 ? size - 3 : 0; i < size; ++i) {
      last[0] = last[1];
      last[1] = last[2];
      last[2] = static_cast<char>(data[i]);
    }
  }
};

// Inflates `data` as far as `limit` bytes.
StreamLoad inflate_load(std::string_view data, size_t limit) {
  StreamLoad load;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return load;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT_MAX));
  unsigned char buffer[16384];
  DrawCounter counter;
  int status = Z_OK;
  while (status == Z_OK && load.bytes <= limit) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    const size_t got = sizeof buffer - z.avail_out;
    if (got == 0 && status == Z_BUF_ERROR) break;
    counter.add(buffer, got);
    load.bytes += got;
  }
  inflateEnd(&z);
  counter.add(reinterpret_cast<const unsigned char*>(" "), 1);
  load.draws = counter.draws;
  return load;
}

// The loads of streams seen before, by their length and checksum: the pages of one book
// carry the same fonts, which need not be inflated for every page.
std::mutex load_mutex;
std::unordered_map<uint64_t, StreamLoad> known_loads;

StreamLoad stream_load(std::string_view data, bool flate, size_t limit) {
  if (!flate) {
    DrawCounter counter;
    counter.add(reinterpret_cast<const unsigned char*>(data.data()), std::min(data.size(), limit));
    return StreamLoad{data.size(), counter.draws};
  }
  const uint64_t key =
      (static_cast<uint64_t>(data.size()) << 32) |
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  {
    const std::lock_guard<std::mutex> lock(load_mutex);
    const auto found = known_loads.find(key);
    if (found != known_loads.end()) return found->second;
  }
  const StreamLoad load = inflate_load(data, limit);
  const std::lock_guard<std::mutex> lock(load_mutex);
  if (known_loads.size() >= 4096) known_loads.clear();
  known_loads.emplace(key, load);
  return load;
}

// True when the streams of the PDF `bytes` decode to more than kMaxStreamBytes, or draw forms
// more than kMaxDraws times: a page that may hold more text than can be laid out in time.
bool heavy_page(std::string_view bytes) {
  size_t total = 0;
  size_t draws = 0;
  for (size_t at = bytes.find("stream"); at != std::string_view::npos;
       at = bytes.find("stream", at + 6)) {
    if (at >= 3 && bytes.substr(at - 3, 3) == "end") continue;
    size_t begin = at + 6;
    if (begin < bytes.size() && bytes[begin] == '\r') ++begin;
    if (begin >= bytes.size() || bytes[begin] != '\n') continue;
    ++begin;
    size_t end = bytes.find("endstream", begin);
    if (end == std::string_view::npos) end = bytes.size();
    // The stream's dictionary: back to the object's start, a few kilobytes at most.
    const size_t from = at > 4096 ? at - 4096 : 0;
    const size_t object = bytes.substr(from, at - from).rfind("obj");
    const std::string_view dictionary =
        bytes.substr(object == std::string_view::npos ? from : from + object,
                     at - (object == std::string_view::npos ? from : from + object));
    const bool flate = dictionary.find("FlateDecode") != std::string_view::npos ||
                       dictionary.find("/Fl ") != std::string_view::npos ||
                       dictionary.find("/Fl/") != std::string_view::npos ||
                       dictionary.find("/Fl]") != std::string_view::npos;
    const StreamLoad load =
        stream_load(bytes.substr(begin, end - begin), flate, kMaxStreamBytes - total);
    total += load.bytes;
    draws += load.draws;
    if (total > kMaxStreamBytes || draws > kMaxDraws) return true;
    at = end;
  }
  return false;
}

std::string page_text(const poppler::page& page, poppler::page::text_layout_enum layout) {
  const std::vector<char> utf8 = page.text(poppler::rectf(), layout).to_utf8();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

void quiet_poppler() {
  poppler::set_debug_error_function(ignore_message, nullptr);
  static const std::unique_ptr<poppler::document> keeper(
      poppler::document::load_from_raw_data(kKeeper, static_cast<int>(sizeof kKeeper - 1)));
  if (keeper == nullptr) return;
  const std::unique_ptr<poppler::page> page(keeper->create_page(0));
  if (page == nullptr) return;
  page_text(*page, poppler::page::non_raw_non_physical_layout);
  page_text(*page, poppler::page::raw_order_layout);
}

Extracted extract_with_poppler(const std::string& bytes) {
  Extracted result;
  if (bytes.empty()) {
    result.status = ExtractStatus::kEmpty;
    return result;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return result;
  // The library reads from these bytes for as long as the document lives; they outlive it.
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (document == nullptr) return result;
  if (document->is_locked()) {
    result.status = ExtractStatus::kEncrypted;
    return result;
  }
  const bool heavy = heavy_page(bytes);
  const int count = document->pages();
  for (int i = 0; i < count; ++i) {
    const std::unique_ptr<poppler::page> page(document->create_page(i));
    if (page == nullptr) continue;
    std::string text;
    if (heavy) {
      text = page_text(*page, poppler::page::raw_order_layout);
      if (text.size() > kMaxLaidOutText) result.drawing_order = true;
    }
    // Reading order rather than the order of the drawing operations: the order a person
    // reads, which phrases and snippets need.
    if (!result.drawing_order) text = page_text(*page, poppler::page::non_raw_non_physical_layout);
    if (!result.text.empty()) result.text.push_back('\n');
    result.text.append(text);
  }
  if (result.drawing_order) {
    result.text_bytes = result.text.size();
    if (result.text.size() > kMaxPageText) {
      size_t cut = kMaxPageText;
      while (cut > 0 && (static_cast<unsigned char>(result.text[cut]) & 0xC0u) == 0x80u) --cut;
      result.text.resize(cut);
    }
  }
  result.status = ExtractStatus::kText;
  return result;
}

Extracted extract_in_reading_order(const std::string& bytes) {
  Extracted result;
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (document == nullptr || document->is_locked()) return result;
  for (int i = 0; i < document->pages(); ++i) {
    const std::unique_ptr<poppler::page> page(document->create_page(i));
    if (page != nullptr)
      result.text += page_text(*page, poppler::page::non_raw_non_physical_layout);
  }
  result.status = ExtractStatus::kText;
  return result;
}

}  // namespace daverova
