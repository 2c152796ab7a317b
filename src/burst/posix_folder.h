#pragma once

#include "burst/burst_folder.h"

namespace daverova {

/// The burst folder on POSIX calls.
class PosixFolder : public BurstFolder {
 public:
  bool enter(const std::string& folder, std::string* err) override;
  Removal remove(const std::string& name) override;
  bool exists(const std::string& name) override;
  bool blocked(const std::string& name) override;
  bool make_folder(const std::string& name, std::string* err) override;
  void remove_folder(const std::string& name) override;
  bool place(const std::string& from, const std::string& to, std::string* err) override;
};

/// Removes the folder `name` and everything in it, links removed and never followed; only
/// calls that are safe in a signal handler.
void remove_folder_tree(const char* name);

}  // namespace daverova
