#include "driver/output_plan.h"

#include <iterator>
#include <memory>
#include <string>

#include "common/console.h"
#include "common/names.h"
#include "render/expand.h"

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

// Reads the template `name` whole into `bytes`.
ReadStatus read_template(RunContext& context, const std::string& name, std::string& bytes) {
  return read_whole_file(context.disk, name, bytes);
}

// Reports a template that opened but could not be read; nothing is written from it.
bool report_unreadable(std::ostream& stream, const std::string& name) {
  write_line(stream, "Error: Unable to read template: ", name);
  return false;
}

// Expands the template `bytes` into `output_name`. Every failure is reported on
// `failure_stream`, except write failures, which go to standard error.
bool fill_output(std::string_view bytes, const std::string& output_name, int32_t page,
                 int32_t final_page, const SettingsMap& settings, RunContext& context,
                 std::ostream& failure_stream) {
  const std::unique_ptr<OutputFile> output = context.disk.open_output(output_name);
  if (output == nullptr) {
    write_line(failure_stream, "Error: Unable to open output file: ", output_name);
    return false;
  }
  bool written = expand_template(bytes, *output, page, final_page, settings, context);
  written = output->close() && written;
  if (!written) {
    write_line(context.console.err,
               "Error: Unable to write output file: ", output_name + reason_text(output->error()));
  }
  return written;
}

}  // namespace

int count_pdf_pages(RunContext& context) {
  int count = 0;
  std::string name;
  for (;;) {
    name.clear();
    append_page_name(name, int64_t{count} + 1);
    name.append(".pdf");
    if (!context.disk.probe(name)) break;
    ++count;
  }
  if (count == 0) {
    write_line(context.console.err, "Error: No PDF pages found.");
  } else {
    // "page counted" is the program's own wording; scripts may match it.
    std::string line = "Number of PDF page counted: ";
    append_decimal(line, count);
    write_line(context.console.out, line);
  }
  return count;
}

bool generate_page_files(int page_count, const SettingsMap& settings, RunContext& context) {
  std::string template_stem;
  std::string output_name;
  std::string bytes;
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

      const std::string html_name = template_stem + ".html";
      const std::string php_name = template_stem + ".php";
      ReadStatus status = read_template(context, html_name, bytes);
      if (status == ReadStatus::kRead) {
        output_name.append(".html");
      } else if (status == ReadStatus::kReadError) {
        return report_unreadable(context.console.err, html_name);
      } else if ((status = read_template(context, php_name, bytes)) == ReadStatus::kRead) {
        output_name.append(".php");
      } else if (status == ReadStatus::kReadError) {
        return report_unreadable(context.console.err, php_name);
      } else {
        // "Unable to template" is the program's own wording, kept as it is.
        write_line(context.console.err, "Error: Unable to template: ", html_name);
        return false;
      }
      if (!fill_output(bytes, output_name, page, page_count, settings, context,
                       context.console.err)) {
        return false;
      }
    }
  }
  return true;
}

bool generate_index_files(const SettingsMap& settings, RunContext& context) {
  std::string bytes;
  for (size_t row = 0; row < std::size(kIndexFiles); ++row) {
    const IndexFile& file = kIndexFiles[row];
    const bool script = row == kScriptInclude;
    const std::string stem = file.template_stem;
    std::string output_name = file.output_stem;

    bool php = false;
    const std::string first_name = script ? stem : stem + ".html";
    const std::string php_name = stem + ".php";
    ReadStatus status = read_template(context, first_name, bytes);
    if (status == ReadStatus::kReadError) return report_unreadable(context.console.out, first_name);
    if (status == ReadStatus::kCannotOpen) {
      status = read_template(context, php_name, bytes);
      if (status == ReadStatus::kReadError) return report_unreadable(context.console.out, php_name);
      if (status == ReadStatus::kCannotOpen) {
        write_line(context.console.out, "Error: Unable to open template: ", php_name);
        return false;
      }
      php = true;
    }
    if (!script) output_name.append(php ? ".php" : ".html");
    if (!fill_output(bytes, output_name, 0, 0, settings, context, context.console.out)) {
      return false;
    }
  }
  return true;
}

}  // namespace daverova
