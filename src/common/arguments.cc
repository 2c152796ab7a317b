/*
 * Splits a command line into operands and options in one left-to-right pass that ends at the first
 * problem.
 */
#include "common/arguments.h"

#include <algorithm>

namespace daverova {

std::string unknown_option(const std::string& argument) {
  return "Error: Unknown option or option without its value: " + argument;
}

std::string scan_arguments(
    int argc, const char* const* argv, std::initializer_list<std::string_view> valued,
    const std::function<std::string(const std::string& name, const std::string& value)>& take,
    std::vector<std::string>& operands) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    const bool has_value =
        std::find(valued.begin(), valued.end(), std::string_view(argument)) != valued.end();
    if (has_value && i + 1 >= argc) return unknown_option(argument);
    // The value is taken unexamined and skipped by the loop: if "-o" is in `valued`, "-o -- x"
    // gives it the value "--", and x is still an operand.
    const std::string value = has_value ? argv[++i] : std::string();
    const std::string problem = take(argument, value);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace daverova
