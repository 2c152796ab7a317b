#include "driver/run.h"

#include "common/console.h"
#include "common/names.h"
#include "common/program.h"
#include "driver/output_plan.h"
#include "render/run_context.h"
#include "settings/settings.h"
#include "version.h"

namespace daverova {

void print_banner(std::ostream& out) {
  write_line(out, "");
  write_line(out, std::string("daverova ") + kVersion +
                      ", turns a burst PDF into a static web site, one page per file");
  write_line(out, "Copyright (C) 2026 the daverova developers");
  write_line(out, "This is free software; see the source code for copying conditions. There is");
  write_line(out, "NO warranty, not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.");
  write_line(out, "");
}

void print_usage(std::ostream& out) {
  // "Usange:" and "that hold" are the program's own wording, kept as they are.
  static const char* const kLines[] = {
      "Usange:",
      "   daverova [<full PDF path and filename>]",
      "            [-<name> <value>]...",
      "",
      "Where:",
      "   daverova is called from inside a directory that hold the output from",
      "      a quirecut 'burst' operation.",
      "",
      "   <full PDF path and filename>, if given, is simply the (possibly relative)",
      "      URL to the full, un-burst PDF.  This link is added to the resulting HTML",
      "      skins for the reader's convenience.  If not given, then this link won't",
      "      appear to the reader.  It should be URL encoded, if necessary.",
      "",
      "   -<name> <value> is an override for one of a few possible skin constants",
      "      like its title, color1 or color2.",
  };
  for (const char* line : kLines) write_line(out, line);
}

int run(int argc, const char* const* argv, Disk& disk, std::ostream& out, std::ostream& err) {
  print_banner(out);
  // A run whose standard output cannot be written fails, as the common command-line tools
  // do; the reason goes to standard error.
  if (!out.good()) return finish_output(1, out, err);

  const Request request = find_request(argc, argv);
  if (request == Request::kHelp) {
    print_usage(out);
    return finish_output(0, out, err);
  }
  if (request == Request::kVersion) return finish_output(0, out, err);

  if (!lock_directory(disk, ".", err)) return 1;
  // The journal of a burst that was stopped while it put its files in place: the pages may
  // be of two documents until a burst finishes it.
  if (disk.probe(kBurstJournalFile)) {
    write_line(err,
               "Warning: A burst was stopped here while it put its files in place; the pages "
               "may be of two documents. Run daverova-burst again to finish it.");
  }

  SettingsMap settings;
  int first_index = 1;
  if (argc >= 2 && argv[1][0] != '-') {
    settings["fullpdffn"] = argv[1];
    first_index = 2;
  } else {
    settings["fullpdffn"] = "";
  }
  if (!read_doc_info(kBurstDataFile, settings, disk, err)) {
    write_line(err, "Error: unable to read info from file: ", kBurstDataFile);
    return 1;
  }
  apply_cmdline_overrides(argc, argv, first_index, settings);
  escape_title(settings);
  list_settings(settings, out);
  if (!out.good()) return finish_output(1, out, err);

  // From here on the settings are only read.
  const SettingsMap& filled = settings;
  RunContext context(disk, Console{out, err});
  const int page_count = count_pdf_pages(context);
  if (page_count == 0) return finish_output(1, out, err);
  context.page_count = page_count;
  if (!generate_page_files(page_count, filled, context)) return finish_output(1, out, err);
  if (!generate_index_files(filled, context)) return finish_output(1, out, err);
  return finish_output(0, out, err);
}

}  // namespace daverova
