#include "index/poppler_extract.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace daverova {
namespace {

void ignore_message(const std::string& /*message*/, void* /*closure*/) {}

}  // namespace

void quiet_poppler() { poppler::set_debug_error_function(ignore_message, nullptr); }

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
