#pragma once

#include <string>

namespace daverova {

/// The most threads --jobs may ask for.
inline constexpr unsigned kMaxJobs = 1024;

/// Reads the value of --jobs: decimal digits only, 1 to kMaxJobs. Null (no value) is no
/// number.
bool parse_jobs(const char* text, unsigned& jobs);

/// The message for a value of --jobs that parse_jobs refused: `Error: --jobs takes a number
/// from 1 to 1024: VALUE`, without ": VALUE" when no value was given.
std::string jobs_error(const char* text);

/// The processors this process may run on (its affinity: taskset, a container's share), at
/// least one.
unsigned usable_processors();

}  // namespace daverova
