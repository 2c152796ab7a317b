#pragma once

#include "burst/burst.h"

namespace daverova {

/// The burst folder on POSIX calls.
class PosixFolder : public BurstFolder {
 public:
  bool enter(const std::string& folder, std::string* err) override;
  Removal remove(const std::string& name) override;
};

}  // namespace daverova
