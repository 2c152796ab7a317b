#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "render/run_context.h"
#include "settings/settings.h"

namespace daverova {

/// One output of the plan: the template it is filled from and the output's name, both
/// without the extension, which the template found decides (".html" or ".php").
struct PlannedOutput {
  std::string template_stem;  ///< "templates/page.toc.head.first"
  std::string output_stem;    ///< "pg_0001.toc.head"
  bool bare = false;          ///< The template is looked for without an extension first, and the
                              ///< output has none (the script include).
};

/// The five outputs of page `page` of `page_count`, in the order of a run.
std::array<PlannedOutput, 5> page_outputs(int32_t page, int32_t page_count);

/// The nine outputs of the index set, in the order of a run.
const std::array<PlannedOutput, 9>& index_outputs();

/// Counts the page files pg_0001.pdf, pg_0002.pdf, ... up to the first one missing and
/// reports the count (or that there is none) on the console.
int count_pdf_pages(RunContext& context);

/// Writes the five page variants of every page from 1 to `page_count`; false at the first
/// template or output file that fails, after reporting it.
bool generate_page_files(int page_count, const SettingsMap& settings, RunContext& context);

/// Writes the nine files of the index set; false at the first failure, after reporting it.
bool generate_index_files(const SettingsMap& settings, RunContext& context);

}  // namespace daverova
