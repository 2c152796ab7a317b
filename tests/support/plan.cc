/*
 * Builds the working directory of a test run and, separately, the files and console texts the run
 * should give. The stem ties the two sides together: Site() writes it into each template through
 * TemplateText(), and Outputs() expects it back through OutputText() for the steps that Plan()
 * lists. The name sets passed as `php` must be the same on both sides, or the expected extensions
 * will not match the templates.
 */
#include "support/plan.h"

namespace daverova_test {

// The sign takes one of the four places: 7 gives pg_0007, -1 gives pg_-001, and 12345 keeps its
// five digits.
std::string PageName(int64_t page) {
  const bool negative = page < 0;
  std::string digits = std::to_string(negative ? -page : page);
  const size_t width = negative ? 3 : 4;
  // The subtraction is unsigned, so it must not run for a number already wider than the field.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return std::string("pg_") + (negative ? "-" : "") + digits;
}

const std::vector<std::string> kPageStems = {
    "page.toc",      "page",      "page.toc.side",       "page.toc.head.first", "page.head.first",
    "page.toc.head", "page.head", "page.toc.head.final", "page.head.final",
};
// Plan() appends its last nine steps in this order, so moving a stem changes the expected order of
// writing.
const std::vector<std::string> kIndexStems = {
    "index.body", "index.head", "index",    "index.toc.body", "index.toc.head",
    "index.toc",  "toc",        "toc.logo", "script.include",
};

std::string TemplateText(const std::string& stem) { return stem + " %%THIS%% of %%FINAL%%\n"; }

// Expects one newline more than the template holds: "page", 2, 3 gives "page pg_0002 of pg_0003"
// and two newlines.
std::string OutputText(const std::string& stem, int64_t page, int64_t final_page) {
  return stem + " " + PageName(page) + " of " + PageName(final_page) + "\n\n";
}

Nodes Site(int pages, const std::set<std::string>& skip, const std::set<std::string>& php,
           const std::string& doc_data) {
  Nodes nodes = {File("doc_data.txt", doc_data)};
  for (int page = 1; page <= pages; ++page) nodes.push_back(File(PageName(page) + ".pdf", ""));
  for (const auto* stems : {&kPageStems, &kIndexStems}) {
    for (const std::string& stem : *stems) {
      if (skip.count(stem) != 0) continue;
      // `php` is looked up first, so it outranks the bare name of script.include here, though not
      // in OutputName().
      const std::string ext = php.count(stem) != 0       ? ".php"
                              : stem == "script.include" ? ""
                                                         : ".html";
      nodes.push_back(File("templates/" + stem + ext, TemplateText(stem)));
    }
  }
  return nodes;
}

// Gives five steps a page and then nine for the index set: 3 pages make 24 steps.
std::vector<Step> Plan(int pages) {
  const char* const suffixes[] = {".toc", "", ".toc.side", ".toc.head", ".head"};
  std::vector<Step> steps;
  for (int page = 1; page <= pages; ++page) {
    for (int row = 0; row < 5; ++row) {
      std::string stem = std::string("page") + suffixes[row];
      // Only the two header rows have variants. Of 3 pages, page 1 takes page.head.first, page 2
      // page.head and page 3 page.head.final; a single page counts as first.
      if (row >= 3) stem += page == 1 ? ".first" : page == pages ? ".final" : "";
      // The output name leaves the variant out: page.head.first fills pg_0001.head.
      steps.push_back({stem, PageName(page) + suffixes[row], page, pages});
    }
  }
  // Page 0 of 0 makes OutputText() expect pg_0000 for both names.
  for (const std::string& stem : kIndexStems) steps.push_back({stem, stem, 0, 0});
  return steps;
}

// The lookup uses the full stem, variant included, so page.head.first in `php` changes page 1
// alone.
std::string OutputName(const Step& step, const std::set<std::string>& php) {
  if (step.stem == "script.include") return step.output;
  return step.output + (php.count(step.stem) != 0 ? ".php" : ".html");
}

Nodes Outputs(const std::vector<Step>& steps, int count, const std::set<std::string>& php) {
  Nodes nodes;
  // A count of 0 gives no outputs; a positive one must not exceed the number of steps.
  const size_t end = count < 0 ? steps.size() : static_cast<size_t>(count);
  for (size_t i = 0; i < end; ++i) {
    const Step& step = steps[i];
    nodes.push_back(File(OutputName(step, php), OutputText(step.stem, step.page, step.final_page)));
  }
  return nodes;
}

const std::string kBanner =
    "\n"
    "daverova 1.10, turns a burst PDF into a static web site, one page per file\n"
    "Copyright (C) 2026 the daverova developers\n"
    "This is free software; see the source code for copying conditions. There is\n"
    "NO warranty, not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n"
    "\n";

const std::string kUsage =
    "Usange:\n"
    "   daverova [<full PDF path and filename>]\n"
    "            [-<name> <value>]...\n"
    "\n"
    "Where:\n"
    "   daverova is called from inside a directory that hold the output from\n"
    "      a quirecut 'burst' operation.\n"
    "\n"
    "   <full PDF path and filename>, if given, is simply the (possibly relative)\n"
    "      URL to the full, un-burst PDF.  This link is added to the resulting HTML\n"
    "      skins for the reader's convenience.  If not given, then this link won't\n"
    "      appear to the reader.  It should be URL encoded, if necessary.\n"
    "\n"
    "   -<name> <value> is an override for one of a few possible skin constants\n"
    "      like its title, color1 or color2.\n";

const std::string kMissingData =
    "Error: Unable to open: doc_data.txt\n"
    "Error: unable to read info from file: doc_data.txt\n";

const std::string kNoPages = "Error: No PDF pages found.\n";

std::string Listing(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = "Info read from file and/or command line:\n";
  // An empty value still leaves the space after the equals sign.
  for (const auto& [key, value] : entries) text += "   " + key + " = " + value + "\n";
  return text + "\n";
}

std::string Counted(int pages) {
  return "Number of PDF page counted: " + std::to_string(pages) + "\n";
}

std::string Ok(int pages) { return kBanner + Listing({{"fullpdffn", ""}}) + Counted(pages); }

}  // namespace daverova_test
