#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "common/disk.h"

namespace daverova {

/// The message for an input that qpdf could not open: encrypted, or not a PDF, with qpdf's
/// reason.
std::string open_failure(const std::string& input, const std::exception& error);

/// Writes `bytes` to the output `name` through `disk`; false on failure, with the message
/// (naming the file as `shown`) in `err`.
bool write_output(Disk& disk, const std::string& name, std::string_view bytes,
                  const std::string& shown, std::string* err);

}  // namespace daverova
