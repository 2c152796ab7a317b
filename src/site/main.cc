#include <unistd.h>

#include <iostream>
#include <new>

#include "common/console.h"
#include "common/process.h"
#include "site/site.h"

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the number of a closed console stream.
  daverova::open_standard_descriptors();
  try {
    daverova::DescriptorBuffer out_buffer(1);
    std::ostream out(&out_buffer);
    daverova::SiteEnvironment env{out, std::cerr, ::isatty(STDERR_FILENO) == 1};
    return daverova::run_site(argc, argv, env);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: Out of memory." << std::endl;
    return 1;
  }
}
