/*
 * Turns a filled DocumentData into the text of the burst data file, appending every line to one
 * string. The small helpers give a line its shape, a bare record name or a tag, a space and a
 * value, while format_doc_data fixes the order of the records.
 */
#include "burst/doc_data.h"

#include "burst/pdf_text.h"
#include "common/data_file.h"
#include "common/names.h"

namespace daverova {
namespace {

void begin(std::string& out, std::string_view record) {
  out.append(record);
  out.push_back('\n');
}

// The value goes out as it stands: a newline in it would split the line in two, so text must be
// escaped beforehand.
void line(std::string& out, std::string_view tag, const std::string& value) {
  out.append(tag);
  out.push_back(' ');
  out.append(value);
  out.push_back('\n');
}

void line(std::string& out, std::string_view tag, long long value) {
  out.append(tag);
  out.push_back(' ');
  append_decimal(out, value);
  out.push_back('\n');
}

}  // namespace

std::string format_doc_data(const DocumentData& data) {
  std::string out;
  for (const InfoEntry& entry : data.info) {
    begin(out, kInfoBegin);
    line(out, kInfoKey, entry.key);
    line(out, kInfoValue, entry.value);
  }
  if (data.has_id) {
    std::string hex;
    append_hex(hex, data.id0);
    line(out, kPdfId0, hex);
    // Emptied for reuse, or the second identifier would begin with the digits of the first.
    hex.clear();
    append_hex(hex, data.id1);
    line(out, kPdfId1, hex);
  }
  line(out, kNumberOfPages, static_cast<long long>(data.pages.size()));
  for (const BookmarkEntry& bookmark : data.bookmarks) {
    begin(out, kBookmarkBegin);
    line(out, kBookmarkTitle, bookmark.title);
    line(out, kBookmarkLevel, bookmark.level);
    line(out, kBookmarkPageNumber, bookmark.page);
  }
  for (size_t i = 0; i < data.pages.size(); ++i) {
    const PageMedia& media = data.pages[i];
    begin(out, kPageMediaBegin);
    line(out, kPageMediaNumber, static_cast<long long>(i) + 1);
    line(out, kPageMediaRotation, media.rotation);
    std::string numbers;
    for (int k = 0; k < 4; ++k) {
      if (k > 0) numbers.push_back(' ');
      append_number(numbers, media.rect[k]);
    }
    line(out, kPageMediaRect, numbers);
    numbers.clear();
    // The corners may come in either order: a box of 612 792 0 0 gives a width of -612, written as
    // 612, while the rectangle's own line keeps the order given.
    const double width = media.rect[2] - media.rect[0];
    const double height = media.rect[3] - media.rect[1];
    append_number(numbers, width < 0 ? -width : width);
    numbers.push_back(' ');
    append_number(numbers, height < 0 ? -height : height);
    line(out, kPageMediaDimensions, numbers);
  }
  for (const PageLabelRange& range : data.labels) {
    begin(out, kPageLabelBegin);
    line(out, kPageLabelNewIndex, range.new_index);
    line(out, kPageLabelStart, range.start);
    if (!range.prefix.empty()) line(out, kPageLabelPrefix, range.prefix);
    line(out, kPageLabelNumStyle, range.style);
  }
  return out;
}

}  // namespace daverova
