#include "driver/output_plan.h"

#include <memory>
#include <string>

#include "common/console.h"
#include "common/names.h"
#include "common/program.h"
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

// How the look-up of a template ended.
enum class Lookup { kFound, kMissing, kUnreadable };

// Reads the template of `stem` into `bytes`: stem plus ".html" (the stem alone when `bare`)
// and, where no file stands under that name, stem plus ".php". `name` is then the name that
// was read, or the one that could not be read, with the system's `reason`.
Lookup read_template(RunContext& context, const std::string& stem, bool bare, std::string& bytes,
                     std::string& name, std::string& reason) {
  name = bare ? stem : stem + ".html";
  ReadStatus status = context.disk.read_whole_file(name, bytes, &reason);
  if (status == ReadStatus::kNoFile) {
    name = stem + ".php";
    status = context.disk.read_whole_file(name, bytes, &reason);
  }
  switch (status) {
    case ReadStatus::kRead:
      return Lookup::kFound;
    case ReadStatus::kNoFile:
      return Lookup::kMissing;
    case ReadStatus::kCannotOpen:
    case ReadStatus::kReadError:
      break;
  }
  return Lookup::kUnreadable;
}

bool is_php(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".php") == 0;
}

// Reports a template that stands there but could not be read; nothing is written from it.
bool report_unreadable(std::ostream& stream, const std::string& name, const std::string& reason) {
  write_line(stream, "Error: Unable to read template: ", name + " (" + reason + ")");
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
    write_line(context.console.err, write_failure(output_name, output->error()));
  }
  return written;
}

}  // namespace

std::array<PlannedOutput, 5> page_outputs(int32_t page, int32_t page_count) {
  std::array<PlannedOutput, 5> outputs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const PageVariant& variant = kPageVariants[i];
    std::string& stem = outputs[i].template_stem;
    stem.assign("templates/page").append(variant.suffix);
    if (variant.header) {
      if (page == 1) {
        stem.append(".first");
      } else if (page == page_count) {
        stem.append(".final");
      }
    }
    outputs[i].output_stem = page_name(page).append(variant.suffix);
  }
  return outputs;
}

const std::array<PlannedOutput, 9>& index_outputs() {
  static const std::array<PlannedOutput, 9> outputs = {{
      {"templates/index.body", "index.body", false},
      {"templates/index.head", "index.head", false},
      {"templates/index", "index", false},
      {"templates/index.toc.body", "index.toc.body", false},
      {"templates/index.toc.head", "index.toc.head", false},
      {"templates/index.toc", "index.toc", false},
      {"templates/toc", "toc", false},
      {"templates/toc.logo", "toc.logo", false},
      {"templates/script.include", "script.include", true},
  }};
  return outputs;
}

int count_pdf_pages(RunContext& context) {
  const int count = static_cast<int>(
      count_page_files([&](const std::string& name) { return context.disk.probe(name); }));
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
  std::string template_name;
  std::string output_name;
  std::string bytes;
  std::string reason;
  for (int page = 1; page <= page_count; ++page) {
    for (const PlannedOutput& planned : page_outputs(page, page_count)) {
      const std::string& stem = planned.template_stem;
      switch (read_template(context, stem, false, bytes, template_name, reason)) {
        case Lookup::kFound:
          output_name = planned.output_stem + (is_php(template_name) ? ".php" : ".html");
          break;
        case Lookup::kUnreadable:
          return report_unreadable(context.console.err, template_name, reason);
        case Lookup::kMissing:
          // "Unable to template" is the program's own wording, kept as it is.
          write_line(context.console.err, "Error: Unable to template: ", stem + ".html");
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
  std::string template_name;
  std::string reason;
  for (const PlannedOutput& file : index_outputs()) {
    switch (read_template(context, file.template_stem, file.bare, bytes, template_name, reason)) {
      case Lookup::kFound:
        break;
      case Lookup::kUnreadable:
        return report_unreadable(context.console.out, template_name, reason);
      case Lookup::kMissing:
        write_line(context.console.out, "Error: Unable to open template: ", template_name);
        return false;
    }
    std::string output_name = file.output_stem;
    if (!file.bare) output_name.append(is_php(template_name) ? ".php" : ".html");
    if (!fill_output(bytes, output_name, 0, 0, settings, context, context.console.out)) {
      return false;
    }
  }
  return true;
}

}  // namespace daverova
