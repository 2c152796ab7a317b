#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace daverova {

/// The message of an option a program does not know, or that lacks its value.
std::string unknown_option(const std::string& argument);

/// Reads the arguments `argv[1]` on as the companions do: an operand is any argument that
/// does not start with "-", "-" itself, and everything after "--"; an option named in `valued`
/// takes the next argument as its value, any other an empty one. Each option goes to
/// `take(name, value)`, which answers "" or its message (unknown_option's for a name it does
/// not know). Returns "" or the first message.
std::string scan_arguments(
    int argc, const char* const* argv, std::initializer_list<std::string_view> valued,
    const std::function<std::string(const std::string& name, const std::string& value)>& take,
    std::vector<std::string>& operands);

}  // namespace daverova
