/*
 * Makes a uniquely named directory, ending the process when that fails, and before removing it
 * gives the owner full access throughout, without which some directories could not be emptied.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace daverova_test {
namespace fs = std::filesystem;

TempDir::TempDir(const fs::path& base) {
  std::string pattern = (base / "daverova-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // mkdtemp has replaced the Xs in place.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // A test may have left directories without write or search permission behind.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      // Must precede increment(), which opens this directory to descend into it.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

}  // namespace daverova_test
