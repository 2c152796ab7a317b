#pragma once

#include <functional>
#include <string>

namespace daverova_test {

/// Waits until the file's times are old enough for the disk to watch it (a file changed
/// within the last tick of the clock is read at every use instead); false after two seconds.
bool wait_until_watchable(const std::string& path);

/// Runs `body` in a child process with a mount namespace of its own, so that what it mounts
/// is seen by nobody else and goes with it, and returns what `body` returned: "" for
/// success, a failure text, or "SKIP: reason". Where no namespace can be made (no
/// privilege), "SKIP: " and the reason.
std::string in_mount_namespace(const std::function<std::string()>& body);

}  // namespace daverova_test
