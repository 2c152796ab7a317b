#pragma once

#include "common/disk.h"

namespace daverova {

/// The file system of the process: names relative to the working directory, POSIX calls.
class PosixDisk : public Disk {
 public:
  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  bool probe(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;
};

}  // namespace daverova
