#pragma once

#include <functional>
#include <string>
#include <vector>

namespace daverova_test {

/// Waits until the file's times are old enough for the disk to watch it (a file changed
/// within the last tick of the clock is read at every use instead); false after two seconds.
bool wait_until_watchable(const std::string& path);

/// Runs the program `argv[0]` (found on PATH) with `argv` and returns its exit status (-1
/// when it could not be started); its standard output and error go to `output`.
int run_program(const std::vector<std::string>& argv, std::string& output);

/// Runs `body` in a child process with a mount namespace of its own, so that what it mounts
/// is seen by nobody else and goes with it, and returns what `body` returned: "" for
/// success, a failure text, or "SKIP: reason". Where no namespace can be made (no
/// privilege), "SKIP: " and the reason.
std::string in_mount_namespace(const std::function<std::string()>& body);

}  // namespace daverova_test
