#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "settings/burst_reader.h"
#include "settings/console.h"
#include "settings/settings.h"

namespace daverova {

/// Copies `tmpl` line by line to `output`, replacing each %%NAME%% variable for page `page`
/// of `final_page`; template errors are reported on `console` and expansion goes on. Tables
/// of contents are built afresh from `data_file` at every occurrence. Stops early only when
/// `output` has failed.
void expand_template(std::istream& tmpl, std::ostream& output, int32_t page, int32_t final_page,
                     SettingsMap& settings, const Console& console,
                     const std::string& data_file = kBurstDataFile);

}  // namespace daverova
