/*
 * Turns the command line and one environment variable into the settings of a burst. Requests for
 * help or the version are answered first, before any option is read. The options are then stored
 * one by one as they are scanned, while the operands are gathered aside and become the input and
 * the folder only once their count is right. The title hint is read separately and returned to the
 * caller, not stored here.
 */
#include "burst/options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/arguments.h"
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
      "  --jobs N    write pages on N threads, at most one per processor (the default)",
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
  // Returns an empty string when the option is accepted, otherwise the message to print. Options
  // are stored at once, so a later usage error can leave `options` partly changed.
  const auto take = [&](const std::string& name, const std::string& value) -> std::string {
    if (name == "--base") {
      options.base = value;
      // A base names a folder: the page name follows a slash.
      if (!options.base.empty() && options.base.back() != '/') options.base.push_back('/');
      return {};
    }
    if (name == "--jobs") {
      return parse_jobs(value.c_str(), options.jobs) ? std::string() : jobs_error(value.c_str());
    }
    return unknown_option(name);
  };
  const std::string problem = scan_arguments(argc, argv, {"--base", "--jobs"}, take, operands);
  if (!problem.empty()) {
    write_line(err, problem);
    write_line(err, kUsage);
    return 1;
  }
  if (operands.empty() || operands.size() > 2) {
    write_line(err, operands.empty() ? "Error: No PDF given." : "Error: Too many arguments.");
    write_line(err, kUsage);
    return 1;
  }
  options.input = operands[0];
  if (operands.size() == 2) options.folder = operands[1];
  // Also catches a folder given as an empty argument.
  if (options.folder.empty()) options.folder = ".";
  return -1;
}

std::optional<std::string> title_hint_from_environment() {
  const char* const hint = std::getenv(kTitleHintVariable);
  if (hint == nullptr) return std::nullopt;
  // Reads at most one byte past the limit: 4,096 bytes pass, while a longer value gives 4,097 and
  // is refused, not cut short.
  const std::string text(hint, ::strnlen(hint, 4097));
  if (text.size() > 4096) return std::nullopt;
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative where char is
    // signed and being refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  return text;
}

}  // namespace daverova
