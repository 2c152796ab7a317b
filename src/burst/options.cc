#include "burst/options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/jobs.h"
#include "common/names.h"
#include "common/program.h"

namespace daverova {
namespace {

constexpr char kUsage[] = "Usage: daverova-burst [--base URL] [--jobs N] BOOK.pdf [FOLDER]";

}  // namespace

void print_burst_usage(std::ostream& out) {
  static const char* const kLines[] = {
      kUsage,
      "",
      "Splits BOOK.pdf into one PDF per page (pg_0001.pdf, pg_0002.pdf, ...) and writes",
      "doc_data.txt, the document information, bookmarks, page media and page labels, into",
      "FOLDER (created when missing; default: the current folder), ready for daverova.",
      "Links to pages of the same document open the page's reading view (pg_NNNN.html).",
      "",
      "  --base URL  begin those links with URL (for example https://example.org/book/)",
      "              instead of leaving them relative",
      "  --jobs N    write pages on N threads (default: one per processor)",
      "  --help      print this text",
      "  --version   print the version",
  };
  for (const char* line : kLines) write_line(out, line);
}

int parse_burst_arguments(int argc, const char* const* argv, BurstOptions& options,
                          std::ostream& out, std::ostream& err) {
  // --help and --version, wherever they stand before a "--", as in the other programs.
  const Request request = find_request(argc, argv, true);
  if (request == Request::kHelp) {
    print_burst_usage(out);
    return 0;
  }
  if (request == Request::kVersion) {
    print_version(out, "daverova-burst");
    return 0;
  }
  std::vector<std::string> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if ((argument == "--base" || argument == "--jobs") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (argument == "--base") {
        options.base = value;
        // A base names a folder: the page name follows a slash.
        if (!options.base.empty() && options.base.back() != '/') options.base.push_back('/');
      } else {
        if (!parse_jobs(value.c_str(), options.jobs)) {
          write_line(err, jobs_error(value.c_str()));
          write_line(err, kUsage);
          return 1;
        }
      }
    } else {
      write_line(err, "Error: Unknown option or option without its value: ", argument);
      write_line(err, kUsage);
      return 1;
    }
  }
  if (operands.empty() || operands.size() > 2) {
    write_line(err, operands.empty() ? "Error: No PDF given." : "Error: Too many arguments.");
    write_line(err, kUsage);
    return 1;
  }
  options.input = operands[0];
  if (operands.size() == 2) options.folder = operands[1];
  if (options.folder.empty()) options.folder = ".";
  return -1;
}

std::optional<std::string> title_hint_from_environment() {
  const char* const hint = std::getenv(kTitleHintVariable);
  if (hint == nullptr) return std::nullopt;
  const std::string text(hint, ::strnlen(hint, 4097));
  if (text.size() > 4096) return std::nullopt;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  return text;
}

}  // namespace daverova
