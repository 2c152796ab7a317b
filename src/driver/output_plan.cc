#include "driver/output_plan.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string_view>

#include "render/expand.h"
#include "render/format.h"

namespace daverova {
namespace {

struct PageVariant {
  const char* suffix;
  bool header;  ///< Takes ".first" on page 1 and ".final" on the last page.
};

constexpr PageVariant kPageVariants[] = {
    {".toc", false}, {"", false}, {".toc.side", false}, {".toc.head", true}, {".head", true},
};

struct IndexFile {
  const char* template_stem;
  const char* output_stem;
};

constexpr IndexFile kIndexFiles[] = {
    {"templates/index.body", "index.body"},
    {"templates/index.head", "index.head"},
    {"templates/index", "index"},
    {"templates/index.toc.body", "index.toc.body"},
    {"templates/index.toc.head", "index.toc.head"},
    {"templates/index.toc", "index.toc"},
    {"templates/toc", "toc"},
    {"templates/toc.logo", "toc.logo"},
    {"templates/script.include", "script.include"},
};
constexpr size_t kScriptInclude = 8;

// Opens `path` for reading; a directory opens on Linux but reads as nothing, so it is
// refused like a missing file.
bool open_template(const std::string& path, std::ifstream& stream) {
  stream.open(path);
  if (!stream.is_open()) return false;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    stream.close();
    return false;
  }
  return true;
}

// An output file that hands each line to the system in one write: a line is gathered here,
// whatever its length, until it is flushed, and written through an unbuffered C stream. A
// line handed over whole is written at once. Text that has not been flushed is written when
// the file is closed.
class LineFileBuf : public std::streambuf {
 public:
  LineFileBuf() = default;
  LineFileBuf(const LineFileBuf&) = delete;
  LineFileBuf& operator=(const LineFileBuf&) = delete;
  ~LineFileBuf() override { close(); }

  // Creates or truncates `name` for writing; false when it cannot be opened.
  bool open(const std::string& name) {
    file_ = std::fopen(name.c_str(), "w");
    if (file_ == nullptr) return false;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
  }

  // Writes what is pending and closes the file; false when a write or the close failed.
  bool close() {
    if (file_ == nullptr) return true;
    bool ok = sync() == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pending_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const auto size = static_cast<size_t>(count);
    // Whole lines with nothing pending before them go out at once, in one write, without
    // being copied: the expander hands over each line whole, newline included.
    if (pending_.empty() && size > 0 && text[size - 1] == '\n') {
      return std::fwrite(text, 1, size, file_) == size ? count : 0;
    }
    pending_.append(text, size);
    return count;
  }

  int sync() override {
    if (pending_.empty()) return 0;
    const bool ok = std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
    pending_.clear();
    return ok ? 0 : -1;
  }

 private:
  std::FILE* file_ = nullptr;
  std::string pending_;
};

// Expands one opened template into `output_name` and closes both. Every failure is
// reported on `failure_stream`, except write failures, which go to standard error.
bool fill_output(std::ifstream& tmpl, const std::string& output_name, int32_t page,
                 int32_t final_page, SettingsMap& settings, const Console& console,
                 std::ostream& failure_stream) {
  LineFileBuf file;
  if (!file.open(output_name)) {
    write_line(failure_stream, "Error: Unable to open output file: ", output_name);
    return false;
  }
  std::ostream output(&file);
  expand_template(tmpl, output, page, final_page, settings, console);
  bool written = !output.fail();
  written = file.close() && written;
  if (!written) write_line(console.err, "Error: Unable to write output file: ", output_name);
  return written;
}

}  // namespace

bool can_read_file(const std::string& path) {
  std::ifstream stream;
  return open_template(path, stream);
}

int count_pdf_pages(const Console& console) {
  int count = 0;
  std::string name;
  for (;;) {
    name.clear();
    append_page_name(name, int64_t{count} + 1);
    name.append(".pdf");
    if (!can_read_file(name)) break;
    ++count;
  }
  if (count == 0) {
    write_line(console.err, "Error: No PDF pages found.");
  } else {
    std::string line = "Number of PDF page counted: ";
    append_decimal(line, count);
    write_line(console.out, line);
  }
  return count;
}

bool generate_page_files(int page_count, SettingsMap& settings, const Console& console) {
  std::string template_stem;
  std::string output_name;
  for (int page = 1; page <= page_count; ++page) {
    for (const PageVariant& variant : kPageVariants) {
      template_stem.assign("templates/page").append(variant.suffix);
      if (variant.header) {
        if (page == 1) {
          template_stem.append(".first");
        } else if (page == page_count) {
          template_stem.append(".final");
        }
      }
      output_name = page_name(page).append(variant.suffix);

      std::ifstream tmpl;
      const std::string html_name = template_stem + ".html";
      if (open_template(html_name, tmpl)) {
        output_name.append(".html");
      } else if (open_template(template_stem + ".php", tmpl)) {
        output_name.append(".php");
      } else {
        write_line(console.err, "Error: Unable to template: ", html_name);
        return false;
      }
      if (!fill_output(tmpl, output_name, page, page_count, settings, console, console.err)) {
        return false;
      }
    }
  }
  return true;
}

bool generate_index_files(SettingsMap& settings, const Console& console) {
  for (size_t row = 0; row < std::size(kIndexFiles); ++row) {
    const IndexFile& file = kIndexFiles[row];
    const bool script = row == kScriptInclude;
    const std::string stem = file.template_stem;
    std::string output_name = file.output_stem;

    std::ifstream tmpl;
    bool php = false;
    if (!open_template(script ? stem : stem + ".html", tmpl)) {
      if (!open_template(stem + ".php", tmpl)) {
        write_line(console.out, "Error: Unable to open template: ", stem + ".php");
        return false;
      }
      php = true;
    }
    if (!script) output_name.append(php ? ".php" : ".html");
    if (!fill_output(tmpl, output_name, 0, 0, settings, console, console.out)) return false;
  }
  return true;
}

}  // namespace daverova
