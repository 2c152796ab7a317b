/*
 * Checks the --jobs text, words its refusal, and supplies a processor count that prefers the
 * affinity mask over the hardware total.
 */
#include "common/jobs.h"

#include <sched.h>

#include <thread>

namespace daverova {

bool parse_jobs(const char* text, unsigned& jobs) {
  if (text == nullptr || *text == '\0') return false;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned>(*c - '0');
    // Tested at every digit, so value is at most 1024 before the next multiplication and no length
    // of text overflows it.
    if (value > kMaxJobs) return false;
  }
  if (value == 0) return false;
  jobs = value;
  return true;
}

std::string jobs_error(const char* text) {
  std::string message = "Error: --jobs takes a number from 1 to 1024";
  if (text == nullptr) return message + ".";
  return message + ": " + text;
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency() returns 0 when the count is unknown.
  return processors != 0 ? processors : 1;
}

}  // namespace daverova
