#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/tree.h"

// What the tests expect of a run: the output plan, the console texts. Written here once more,
// as data, on purpose: an expectation taken from the code under test could not show that
// code's faults. The benchmarks take the plan from the library (driver/output_plan.h).

namespace daverova_test {

/// The page name of `page`: pg_0007, pg_12345, pg_-001.
std::string PageName(int64_t page);

/// The stems of the page templates (below templates/, without extension), every header
/// variant included.
extern const std::vector<std::string> kPageStems;
/// The stems of the templates of the index set, in the order in which they are filled.
extern const std::vector<std::string> kIndexStems;

/// The text of a standard template: it names its stem, so every output shows which template
/// filled it.
std::string TemplateText(const std::string& stem);
/// What the standard template `stem` gives on page `page` of `final_page`.
std::string OutputText(const std::string& stem, int64_t page, int64_t final_page);

/// A working directory: `doc_data` as doc_data.txt, the page files 1 to `pages`, and every
/// standard template except those in `skip`, under ".php" for the stems in `php`, otherwise
/// under ".html" (templates/script.include without extension).
Nodes Site(int pages, const std::set<std::string>& skip = {}, const std::set<std::string>& php = {},
           const std::string& doc_data = "");

/// One template/output pair of the output plan.
struct Step {
  std::string stem;    ///< Stem of the template that fills it.
  std::string output;  ///< Output name without extension.
  int page;
  int final_page;
};

/// The pairs of a run over `pages` pages, in the order in which they are written.
std::vector<Step> Plan(int pages);

/// The output name of `step`, with ".php" for the stems in `php`.
std::string OutputName(const Step& step, const std::set<std::string>& php = {});

/// The outputs of the first `count` steps (all when negative), filled from standard
/// templates.
Nodes Outputs(const std::vector<Step>& steps, int count = -1,
              const std::set<std::string>& php = {});

/// The banner that opens every run.
extern const std::string kBanner;
/// The usage text.
extern const std::string kUsage;
/// Standard error of a run without doc_data.txt.
extern const std::string kMissingData;
/// Standard error of a run without pg_0001.pdf.
extern const std::string kNoPages;

/// The settings listing; `entries` in the order in which they must appear.
std::string Listing(const std::vector<std::pair<std::string, std::string>>& entries);
/// The page count report.
std::string Counted(int pages);
/// Standard output of a run without arguments and document information that counts `pages`.
std::string Ok(int pages);

}  // namespace daverova_test
