#pragma once

#include <string>

#include "settings/console.h"
#include "settings/settings.h"

namespace daverova {

/// Counts the page files pg_0001.pdf, pg_0002.pdf, ... up to the first one missing and
/// reports the count (or that there is none) on `console`.
int count_pdf_pages(const Console& console);

/// Writes the five page variants of every page from 1 to `page_count`; false at the first
/// template or output file that fails, after reporting it.
bool generate_page_files(int page_count, SettingsMap& settings, const Console& console);

/// Writes the nine files of the index set; false at the first failure, after reporting it.
bool generate_index_files(SettingsMap& settings, const Console& console);

/// True when `path` opens for reading as a file; a directory does not count.
bool can_read_file(const std::string& path);

}  // namespace daverova
