#pragma once

#include "render/run_context.h"
#include "settings/settings.h"

namespace daverova {

/// Counts the page files pg_0001.pdf, pg_0002.pdf, ... up to the first one missing and
/// reports the count (or that there is none) on the console.
int count_pdf_pages(RunContext& context);

/// Writes the five page variants of every page from 1 to `page_count`; false at the first
/// template or output file that fails, after reporting it.
bool generate_page_files(int page_count, const SettingsMap& settings, RunContext& context);

/// Writes the nine files of the index set; false at the first failure, after reporting it.
bool generate_index_files(const SettingsMap& settings, RunContext& context);

}  // namespace daverova
