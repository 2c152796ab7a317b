#pragma once

namespace daverova {

/// True for the names of the temporary files that the outputs of any run make beside their
/// name, ".daverova-PID-N.tmp": what the lock's clean-up removes.
bool is_temporary_name(const char* name);

}  // namespace daverova
