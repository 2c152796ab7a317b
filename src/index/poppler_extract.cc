#include "index/poppler_extract.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace daverova {
namespace {

void ignore_message(const std::string& /*message*/, void* /*closure*/) {}

// The smallest document the library opens. poppler-cpp makes the library's global settings
// when the first document is loaded and destroys them when the last one goes; with documents
// coming and going on several threads, one thread could then destroy them while another
// makes them anew (a double free, seen once in ten runs on 15 threads). A document kept open
// for the whole run keeps them alive.
constexpr char kKeeper[] =
    "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 3 3]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

}  // namespace

void quiet_poppler() {
  poppler::set_debug_error_function(ignore_message, nullptr);
  static const std::unique_ptr<poppler::document> keeper(
      poppler::document::load_from_raw_data(kKeeper, static_cast<int>(sizeof kKeeper - 1)));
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
  const int count = document->pages();
  for (int i = 0; i < count; ++i) {
    const std::unique_ptr<poppler::page> page(document->create_page(i));
    if (page == nullptr) continue;
    // Reading order rather than the order of the drawing operations: the order a person
    // reads, which phrases and snippets need.
    const std::vector<char> utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    if (!result.text.empty()) result.text.push_back('\n');
    result.text.append(utf8.begin(), utf8.end());
  }
  result.status = ExtractStatus::kText;
  return result;
}

}  // namespace daverova
