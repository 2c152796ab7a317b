/*
 * Builds a synthetic burst in memory and writes it to disk, with every byte settled by the page
 * and bookmark counts. The data file comes from a generator seeded with those counts; the
 * templates come from one fixed skeleton, varied by the rows of a table. The same table tells how
 * many tables of contents a planned output holds, so the plan file agrees with the templates
 * written beside it. The list of outputs is taken from the driver's own planning functions, which
 * keeps the floor benchmark on the same work as a real run.
 */
#include "bench/workload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

#include "common/names.h"
#include "driver/output_plan.h"

namespace daverova::bench {
namespace {

using daverova::index_outputs;
using daverova::page_outputs;
using daverova::PlannedOutput;

// A small linear congruential generator: the same workload always gives the same file.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  // The state wraps modulo 2^32. The low bits of such a generator repeat after short periods, so
  // the lowest eight are dropped and 24 bits are returned.
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // Gives 0 to bound - 1. The bound must be positive, since zero would divide by zero.
  int below(int bound) { return static_cast<int>(next() % static_cast<uint32_t>(bound)); }

 private:
  uint32_t state_;
};

// Titles as the burst tool writes them: an ampersand and every character beyond ASCII as
// character references.
const char* const kWords[] = {
    "Introduction",     "Scope",        "Terms",        "Usage",   "Overview",
    "Reference",        "Appendix",     "Installation", "History", "Materials",
    "Methods",          "Results",      "Tables",       "Notes",   "Caf&#233;s",
    "R&#233;sum&#233;", "&lt;Tags&gt;",
};

void append_int(std::string& out, int64_t value) { append_decimal(out, value); }

// Draws three numbers, each in its own statement, so their order is fixed; reordering the draws
// would change every data file. The part number keeps titles distinct when the same words come up
// again.
std::string bookmark_title(Random& random, int index) {
  std::string title = kWords[random.below(std::size(kWords))];
  title.append(random.below(4) == 0 ? " &amp; " : " and ");
  title.append(kWords[random.below(std::size(kWords))]);
  title.append(" (part ");
  append_int(title, index + 1);
  title.append(")");
  return title;
}

// One template of about forty lines that uses every variable but the tables of contents,
// and `toc` (one of them, or nothing) once in its navigation block.
std::string make_template(std::string_view kind, std::string_view toc) {
  std::string text;
  // Ends each piece with a line feed. The title line is appended directly instead, because it is
  // put together from several pieces.
  auto line = [&text](std::string_view s) { text.append(s).push_back('\n'); };
  line("<!DOCTYPE html>");
  line("<html lang=\"en\">");
  line("<head>");
  line("  <meta charset=\"utf-8\">");
  text.append("  <title>%%TITLE1%% - %%PAGE1%% (").append(kind).append(")</title>\n");
  line("  <meta name=\"description\" content=\"%%TITLE2%%, %%PAGE1%% of the document\">");
  line("  <link rel=\"first\" href=\"%%FIRST%%.html\">");
  line("  <link rel=\"prev\" href=\"%%PREVIOUS%%.html\">");
  line("  <link rel=\"next\" href=\"%%NEXT%%.html\">");
  line("  <link rel=\"last\" href=\"%%FINAL%%.html\">");
  line("  <style>");
  line("    body { background: %%COLOR2%%; color: %%COLOR1%%; margin: 0; }");
  line("    .bar { background: %%COLOR1%%; color: %%COLOR2%%; padding: 4px 8px; }");
  line("    .li-0 { margin-left: 0; } .li-1 { margin-left: 1em; }");
  line("    .li-2 { margin-left: 2em; } .li-3 { margin-left: 3em; }");
  line("  </style>");
  line("</head>");
  line("<body>");
  line("<div class=\"bar\">");
  line("  <a href=\"%%FIRST%%.html\" target=\"_top\">first</a> |");
  line("  <a href=\"%%PREVIOUS%%.html\" target=\"_top\">previous</a> |");
  line("  <b>%%PAGE1%%</b> (%%THIS%%) |");
  line("  <a href=\"%%NEXT%%.html\" target=\"_top\">next</a> |");
  line("  <a href=\"%%FINAL%%.html\" target=\"_top\">final</a>");
  line("</div>");
  line("<h1>%%TITLE1%%</h1>");
  line("<p>Download the whole document: <a href=\"%%FULLPDFFN%%\">%%TITLE2%%</a>.</p>");
  line("<p>Share: <a href=\"mailto:?subject=%%TITLE3%%&amp;body=%%THIS%%.html\">mail</a></p>");
  line("<div class=\"toc\">");
  if (!toc.empty()) {
    // The table holds the bare variable name; the delimiters are added here.
    text.append("%%").append(toc).append("%%\n");
  } else {
    line("<!-- no table of contents in this variant -->");
  }
  line("</div>");
  line("<div class=\"page\">");
  line("  <object data=\"%%THIS%%.pdf\" type=\"application/pdf\" width=\"100%\">");
  line("    <a href=\"%%THIS%%.pdf\">%%PAGE1%% as PDF</a>");
  line("  </object>");
  line("</div>");
  line("<div class=\"bar\">%%TITLE1%% &middot; %%PAGE1%% &middot; %%THIS%% of %%FINAL%%</div>");
  line("<!-- generated for %%TITLE3%% -->");
  line("</body>");
  line("</html>");
  return text;
}

struct TemplateFile {
  const char* name;  ///< Below dir/templates.
  const char* toc;   ///< The table-of-contents variable it holds, or empty.
};

// Both the files written and the counts in the plan come from these rows. A name must match a
// planned template stem with its extension, or tocs_of finds no row and reports 0.
constexpr TemplateFile kTemplates[] = {
    {"page.toc.html", "TOCTOCINDEX"},
    {"page.html", ""},
    {"page.toc.side.html", "TOCSIDE"},
    {"page.toc.head.html", ""},
    {"page.toc.head.first.html", ""},
    {"page.toc.head.final.html", ""},
    {"page.head.html", ""},
    {"page.head.first.html", ""},
    {"page.head.final.html", ""},
    {"index.body.html", "TOCINDEX"},
    {"index.head.html", ""},
    {"index.html", ""},
    {"index.toc.body.html", "TOCTOCINDEX"},
    {"index.toc.head.html", ""},
    {"index.toc.html", ""},
    {"toc.html", "TOCSIDE"},
    {"toc.logo.html", ""},
    {"script.include", ""},
};

// The number of tables of contents in the template of a planned output.
int tocs_of(const PlannedOutput& output) {
  // sizeof counts the terminating null, so subtracting 1 leaves 10, the length of the prefix:
  // "templates/page.toc" becomes "page.toc.html". The stem must start with that prefix. A bare
  // output already carries its full name and gets no extension.
  const std::string name =
      output.template_stem.substr(sizeof "templates/" - 1) + (output.bare ? "" : ".html");
  for (const TemplateFile& file : kTemplates) {
    // One is the most a template can hold, because make_template inserts the variable once.
    if (name == file.name) return *file.toc == '\0' ? 0 : 1;
  }
  return 0;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a write that fails only at the flush is
  // noticed too. A failed open is caught by the same check.
  out.close();
  if (!out) {
    std::cerr << "Error: cannot write " << path << '\n';
    return false;
  }
  return true;
}

}  // namespace

std::string make_doc_data(const Workload& workload) {
  // Unsigned arithmetic lets large counts wrap with a defined result. The book workload seeds with
  // 1000 * 31 + 150 = 31150.
  Random random(static_cast<uint32_t>(workload.pages) * 31u +
                static_cast<uint32_t>(workload.bookmarks));
  std::string data;
  const char* const kInfo[][2] = {
      {"Creator", "Synthetic Writer 3.2"},
      {"Title", workload.pages >= 10000 ? "The Synthetic Encyclopedia &amp; Gazetteer"
                                        : "A Synthetic Book of Caf&#233;s &amp; Tides"},
      {"Producer", "Synthetic Producer 1.0"},
      {"Author", "The daverova developers"},
      {"CreationDate", "D:20260101120000Z"},
      {"ModDate", "D:20260102130000Z"},
  };
  for (const auto& pair : kInfo) {
    data.append("InfoBegin\nInfoKey: ").append(pair[0]).append("\nInfoValue: ");
    data.append(pair[1]).push_back('\n');
  }
  data.append("PdfID0: 8f2b6c1d4e5a79b03c1d2e3f40516273\n");
  data.append("PdfID1: 0a1b2c3d4e5f60718293a4b5c6d7e8f9\n");
  data.append("NumberOfPages: ");
  append_int(data, workload.pages);
  data.push_back('\n');

  // Levels walk between 1 and 4, never deeper than one below the previous bookmark; pages
  // rise through the document.
  int level = 1;
  for (int i = 0; i < workload.bookmarks; ++i) {
    if (i > 0) {
      // After level 2 the bound is 3, so the draw gives 0 to 2 and the next level is 1 to 3; after
      // level 4 it stays at 4. The first bookmark skips the draw and keeps level 1.
      const int deepest = level < 4 ? level + 1 : 4;
      level = 1 + random.below(deepest);
    }
    // The 64-bit product cannot overflow. With 1000 pages and 150 bookmarks, i = 1 gives 1 + 1000
    // / 150 = 7 and i = 149 gives 994. As i stays below the bookmark count, the page never passes
    // the last one; more bookmarks than pages repeat pages.
    const int64_t page = 1 + int64_t{i} * workload.pages / workload.bookmarks;
    data.append("BookmarkBegin\nBookmarkTitle: ").append(bookmark_title(random, i));
    data.append("\nBookmarkLevel: ");
    append_int(data, level);
    data.append("\nBookmarkPageNumber: ");
    append_int(data, page);
    data.push_back('\n');
  }
  for (int page = 1; page <= workload.pages; ++page) {
    data.append("PageMediaBegin\nPageMediaNumber: ");
    append_int(data, page);
    data.append("\nPageMediaRotation: ");
    data.append(page % 97 == 0 ? "90" : "0");
    data.append("\nPageMediaRect: 0 0 595.276 841.89\n");
    // This line ends the file. The micro-benchmark makes its twin file by changing the last digit
    // here, the byte before the final line feed, so the text should keep ending in a digit.
    data.append("PageMediaDimensions: 595.276 841.89\n");
  }
  return data;
}

bool write_workload(const std::string& dir, const Workload& workload) {
  const std::string templates = dir + "/templates";
  std::error_code error;
  // Creates `dir` as well, so this must come before any file is written. The error code overload
  // reports failure without throwing, and directories that already exist are no error.
  std::filesystem::create_directories(templates, error);
  if (error) {
    std::cerr << "Error: cannot create " << templates << '\n';
    return false;
  }
  for (int page = 1; page <= workload.pages; ++page) {
    std::string name = dir + "/";
    append_page_name(name, page);
    name.append(".pdf");
    if (!write_file(name, "")) return false;
  }
  if (!write_file(dir + "/doc_data.txt", make_doc_data(workload))) return false;
  for (const TemplateFile& file : kTemplates) {
    if (!write_file(templates + "/" + file.name, make_template(file.name, file.toc))) return false;
  }
  // For each output of a run, in order: its name, the template that fills it and the number
  // of tables of contents in that template.
  std::string plan;
  // The floor program splits these lines at white space, so no output or template name may contain
  // any.
  auto add = [&plan](std::string_view output, std::string_view tmpl, int tocs) {
    plan.append(output).push_back(' ');
    plan.append("templates/").append(tmpl).push_back(' ');
    append_int(plan, tocs);
    plan.push_back('\n');
  };
  // The plan is the program's own, with the .html templates this workload writes.
  auto add_planned = [&add](const PlannedOutput& output) {
    const char* ext = output.bare ? "" : ".html";
    // The prefix is cut off here because add puts it back in front of every template name.
    add(output.output_stem + ext, output.template_stem.substr(sizeof "templates/" - 1) + ext,
        tocs_of(output));
  };
  // The outputs of all pages come first, then the index outputs; the floor program replays the
  // lines in this order.
  for (int page = 1; page <= workload.pages; ++page) {
    for (const PlannedOutput& output : page_outputs(page, workload.pages)) add_planned(output);
  }
  for (const PlannedOutput& output : index_outputs()) add_planned(output);
  // The plan is written last, so a failure in an earlier step returns without writing it.
  return write_file(dir + "/floor-plan.txt", plan);
}

}  // namespace daverova::bench
