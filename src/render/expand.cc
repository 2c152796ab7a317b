#include "render/expand.h"

#include <string>
#include <string_view>

#include "common/data_file.h"
#include "common/names.h"
#include "render/toc_reuse.h"

namespace daverova {
namespace {

enum class Var {
  kPrevious,
  kThis,
  kNext,
  kFinal,
  kFirst,
  kPage,
  kColor1,
  kColor2,
  kTitle1,
  kTitle2,
  kTitle3,
  kFullPdf,
  kTocSide,
  kTocIndex,
  kTocTocIndex,
  kLabel,
  kLabelTable,
};

struct VarEntry {
  std::string_view name;
  Var var;
};

// Tried in this order; a name matches when the text after the opening delimiter begins
// with it, whatever follows up to the closing delimiter.
constexpr VarEntry kVariables[] = {
    {"PREVIOUS", Var::kPrevious},
    {"THIS", Var::kThis},
    {"NEXT", Var::kNext},
    {"FINAL", Var::kFinal},
    {"FIRST", Var::kFirst},
    {"PAGE1", Var::kPage},
    {"COLOR1", Var::kColor1},
    {"COLOR2", Var::kColor2},
    {"TITLE1", Var::kTitle1},
    {"TITLE2", Var::kTitle2},
    {"TITLE3", Var::kTitle3},
    {"FULLPDFFN", Var::kFullPdf},
    {"TOCSIDE", Var::kTocSide},
    {"TOCINDEX", Var::kTocIndex},
    {"TOCTOCINDEX", Var::kTocTocIndex},
    // Added last, and no name above begins either of them or is begun by one, so every text
    // that matched an entry before matches the same entry now.
    {"LABEL", Var::kLabel},
    {"PAGELABELS", Var::kLabelTable},
};

constexpr size_t kLongestReportedText = 2047;

// Composed text is handed to the output once it reaches this size, in the middle of a line
// too: a line may multiply a large table of contents many times over, and memory must follow
// the inputs, not what the expansion makes of them. Below it, a file is handed over whole
// when complete, in one write: an output is renamed into place only then, so nobody could see
// its lines earlier anyway. Most generated files are far smaller than this.
constexpr size_t kOutputBlock = 1024 * 1024;

const VarEntry* match_variable(std::string_view text) {
  for (const VarEntry& entry : kVariables) {
    if (text.substr(0, entry.name.size()) == entry.name) return &entry;
  }
  return nullptr;
}

// Looks a colour up through the presence test: a key that is present wins even when empty.
std::string_view color(const SettingsMap& settings, const char* key, std::string_view fallback) {
  const auto found = settings.find(key);
  return found == settings.end() ? fallback : std::string_view(found->second);
}

// Looks a key up; a missing key gives empty text, and the map is not changed.
std::string_view value_of(const SettingsMap& settings, const char* key) {
  const auto found = settings.find(key);
  return found == settings.end() ? std::string_view() : std::string_view(found->second);
}

class Expander {
 public:
  Expander(OutputFile& output, int32_t page, int32_t final_page, const SettingsMap& settings,
           RunContext& context)
      : output_(output),
        page_(page),
        final_page_(final_page),
        settings_(settings),
        context_(context) {}

  // Expands one template line and hands it to the output; false when the write failed.
  bool expand_line(std::string_view line) {
    const Console& console = context_.console;
    size_t pos = 0;
    for (;;) {
      const size_t open = line.find("%%", pos);
      if (open == std::string_view::npos) break;
      line_.append(line.substr(pos, open - pos));
      const size_t name = open + 2;
      const std::string_view rest = line.substr(name);
      if (const VarEntry* entry = match_variable(rest)) {
        write_variable(entry->var);
        if (line_.size() >= kOutputBlock && !hand_over()) return false;
      } else {
        write_line(console.err, "ERROR: variable not handled!");
        // A line may be of any length and hold any number of variables: the report shows
        // at most as much of the rest as a template line held when lines had a length
        // limit, so the reports of a line grow with its length, not with its square.
        write_line(console.err, rest.substr(0, kLongestReportedText));
      }
      const size_t close = line.find("%%", name);
      if (close == std::string_view::npos) {
        write_line(console.out, "Error: mismatched delimiters:");
        write_line(console.out, rest);
        pos = name;
        break;
      }
      pos = close + 2;
    }
    line_.append(line.substr(pos));
    line_.push_back('\n');
    return line_.size() < kOutputBlock || hand_over();
  }

  // Hands the composed text to the output; false when the write failed.
  bool hand_over() {
    const bool written = line_.empty() || output_.write(line_);
    line_.clear();
    // A buffer grown far past the block size by one huge table of contents is let go, so the
    // rest of the run does not keep that memory.
    if (line_.capacity() > 4 * kOutputBlock) std::string().swap(line_);
    return written;
  }

 private:
  void add(std::string_view text) { line_.append(text); }

  void write_page_name(int64_t page) { append_page_name(line_, page); }

  void write_toc(std::string_view prefix, std::string_view target) {
    build_toc_html(line_, kBurstDataFile, prefix, target, context_.disk, context_.toc,
                   context_.console.err);
  }

  // The page labels are read from the burst data file at the first label variable of the run
  // and kept: a run whose templates use none reads the file no more often than before. A file
  // that cannot be read gives no labels, so each page is labelled with its position.
  const PageLabels& labels() {
    if (!context_.labels_read) {
      context_.labels_read = true;
      std::string bytes;
      if (context_.disk.read_whole_file(kBurstDataFile, bytes, nullptr) == ReadStatus::kRead) {
        fold_crlf(bytes);
        parse_page_labels(bytes, context_.labels);
      }
    }
    return context_.labels;
  }

  void write_variable(Var var) {
    switch (var) {
      case Var::kPrevious:
        return write_page_name(int64_t{page_} - 1);
      case Var::kThis:
        return write_page_name(page_);
      case Var::kNext:
        return write_page_name(int64_t{page_} + 1);
      case Var::kFinal:
        return write_page_name(final_page_);
      case Var::kFirst:
        return add("pg_0001");
      case Var::kPage:
        line_.append("Page ");
        return append_decimal(line_, page_);
      case Var::kColor1:
        return add(color(settings_, "color1", "navy"));
      case Var::kColor2:
        return add(color(settings_, "color2", "white"));
      case Var::kTitle1:
      case Var::kTitle2:
        return add(value_of(settings_, "title"));
      case Var::kTitle3:
        return add(value_of(settings_, "esctitle"));
      case Var::kFullPdf:
        return add(value_of(settings_, "fullpdffn"));
      case Var::kTocSide:
        return write_toc("toc.side.", "side");
      case Var::kTocIndex:
        return write_toc("", "_top");
      case Var::kTocTocIndex:
        return write_toc("toc.", "_top");
      case Var::kLabel:
        return append_page_label(line_, labels(), page_);
      case Var::kLabelTable:
        return append_label_table(line_, labels(), context_.page_count);
    }
  }

  OutputFile& output_;
  const int32_t page_;
  const int32_t final_page_;
  const SettingsMap& settings_;
  RunContext& context_;
  std::string line_;  ///< Output text composed and not yet handed over.
};

}  // namespace

bool expand_template(std::string_view tmpl, OutputFile& output, int32_t page, int32_t final_page,
                     const SettingsMap& settings, RunContext& context) {
  Expander expander(output, page, final_page, settings, context);
  size_t pos = 0;
  while (pos < tmpl.size()) {
    const size_t newline = tmpl.find('\n', pos);
    std::string_view line = tmpl.substr(
        pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    // A carriage return before the line feed belongs to the line end.
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!expander.expand_line(line)) return false;
    pos = newline == std::string_view::npos ? tmpl.size() : newline + 1;
  }
  // The read after the last line finds nothing and gives one more, empty, line: the output
  // has one empty line more than the template.
  return expander.expand_line({}) && expander.hand_over();
}

}  // namespace daverova
