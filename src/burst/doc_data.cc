#include "burst/doc_data.h"

#include "burst/text.h"
#include "common/names.h"

namespace daverova {
namespace {

void line(std::string& out, const char* tag, const std::string& value) {
  out.append(tag);
  out.push_back(' ');
  out.append(value);
  out.push_back('\n');
}

void line(std::string& out, const char* tag, long long value) {
  out.append(tag);
  out.push_back(' ');
  append_decimal(out, value);
  out.push_back('\n');
}

}  // namespace

std::string format_doc_data(const DocumentData& data) {
  std::string out;
  for (const InfoEntry& entry : data.info) {
    out.append("InfoBegin\n");
    line(out, "InfoKey:", entry.key);
    line(out, "InfoValue:", entry.value);
  }
  if (data.has_id) {
    std::string hex;
    append_hex(hex, data.id0);
    line(out, "PdfID0:", hex);
    hex.clear();
    append_hex(hex, data.id1);
    line(out, "PdfID1:", hex);
  }
  line(out, "NumberOfPages:", static_cast<long long>(data.pages.size()));
  for (const BookmarkEntry& bookmark : data.bookmarks) {
    out.append("BookmarkBegin\n");
    line(out, "BookmarkTitle:", bookmark.title);
    line(out, "BookmarkLevel:", bookmark.level);
    line(out, "BookmarkPageNumber:", bookmark.page);
  }
  for (size_t i = 0; i < data.pages.size(); ++i) {
    const PageMedia& media = data.pages[i];
    out.append("PageMediaBegin\n");
    line(out, "PageMediaNumber:", static_cast<long long>(i) + 1);
    line(out, "PageMediaRotation:", media.rotation);
    std::string numbers;
    for (int k = 0; k < 4; ++k) {
      if (k > 0) numbers.push_back(' ');
      append_number(numbers, media.rect[k]);
    }
    line(out, "PageMediaRect:", numbers);
    numbers.clear();
    const double width = media.rect[2] - media.rect[0];
    const double height = media.rect[3] - media.rect[1];
    append_number(numbers, width < 0 ? -width : width);
    numbers.push_back(' ');
    append_number(numbers, height < 0 ? -height : height);
    line(out, "PageMediaDimensions:", numbers);
  }
  for (const PageLabelRange& range : data.labels) {
    out.append("PageLabelBegin\n");
    line(out, "PageLabelNewIndex:", range.new_index);
    line(out, "PageLabelStart:", range.start);
    if (!range.prefix.empty()) line(out, "PageLabelPrefix:", range.prefix);
    line(out, "PageLabelNumStyle:", range.style);
  }
  return out;
}

}  // namespace daverova
