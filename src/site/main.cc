/*
 * Runs the site program inside program_main, telling it whether standard error is a terminal.
 */
#include <unistd.h>

#include "common/program.h"
#include "site/site.h"

int main(int argc, char** argv) {
  return daverova::program_main([&](std::ostream& out, std::ostream& err) {
    daverova::SiteEnvironment env{out, err, ::isatty(STDERR_FILENO) == 1};
    return daverova::run_site(argc, argv, env);
  });
}
