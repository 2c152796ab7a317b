#pragma once

#include <cstdint>
#include <string_view>

#include "common/disk.h"
#include "render/run_context.h"
#include "settings/settings.h"

namespace daverova {

/// Copies template `tmpl` line by line to `output`, replacing each %%NAME%% variable for
/// page `page` of `final_page`; template errors are reported on the context's console and
/// expansion goes on. Every table of contents shows the burst data file as it is at its
/// occurrence (built anew, or reused from the context where the file is unchanged). Stops
/// early only when a write to `output` fails; false then.
bool expand_template(std::string_view tmpl, OutputFile& output, int32_t page, int32_t final_page,
                     const SettingsMap& settings, RunContext& context);

}  // namespace daverova
