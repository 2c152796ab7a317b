// End-to-end tests: each case lays out a fresh directory, runs the daverova binary in it and
// compares the exit status, both console streams and the whole directory tree afterwards,
// byte for byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "support/burst_data.h"
#include "support/file_changes.h"
#include "support/files.h"
#include "support/plan.h"
#include "support/run.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"
#include "support/tree.h"

namespace daverova_test {
namespace {

// ---------------------------------------------------------------------------------------
// Cases

// One run of the binary and what it must give, built by name:
// Case("Name").In(layout).Args({...}).Exits(1).Out(text).Err(text).Leaves(nodes).With(options).
// What a case does not name is empty: no layout, no arguments, nothing printed or written.
struct Case {
  explicit Case(std::string case_name) : name(std::move(case_name)) {}
  /// The folder laid out before the run; a later node replaces an earlier one.
  Case& In(Nodes nodes) { return Set(layout, std::move(nodes)); }
  /// The arguments after the program name.
  Case& Args(std::vector<std::string> list) { return Set(args, std::move(list)); }
  /// The exit status.
  Case& Exits(int code) { return Set(status, code); }
  /// Standard output, whole.
  Case& Out(std::string text) { return Set(out, std::move(text)); }
  /// Standard error, whole.
  Case& Err(std::string text) { return Set(err, std::move(text)); }
  /// What the run leaves besides the layout (replacing layout nodes).
  Case& Leaves(Nodes nodes) { return Set(written, std::move(nodes)); }
  /// How the program is started, limits included.
  Case& With(RunOptions run_options) { return Set(options, std::move(run_options)); }

  std::string name;
  Nodes layout;
  std::vector<std::string> args;
  int status = 0;
  std::string out;
  std::string err;
  Nodes written;
  RunOptions options;

 private:
  template <typename Field, typename Value>
  Case& Set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return *this;
  }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------

std::vector<Case> HelpCases() {
  return {
      Case("VersionAlone").Args({"--version"}).Exits(0).Out(kBanner),
      Case("HelpAlone").Args({"--help"}).Exits(0).Out(kBanner + kUsage),
      Case("VersionThenHelp").Args({"--version", "--help"}).Exits(0).Out(kBanner + kUsage),
      Case("HelpThenVersion").Args({"--help", "--version"}).Exits(0).Out(kBanner + kUsage),
      Case("HelpAsOverrideValue").Args({"-title", "--help"}).Exits(0).Out(kBanner + kUsage),
      Case("VersionAfterFirstArgumentAndOverride")
          .Args({"doc.pdf", "-x", "y", "--version"})
          .Exits(0)
          .Out(kBanner),
      // A complete working directory: neither path writes anything into it.
      Case("HelpWritesNothing")
          .In(Site(2))
          .Args({"doc.pdf", "--help"})
          .Exits(0)
          .Out(kBanner + kUsage),
      Case("VersionWritesNothing").In(Site(2)).Args({"--version"}).Exits(0).Out(kBanner),
      // Look-alikes are not options: the run goes on and needs doc_data.txt.
      Case("CapitalisedHelpIsNoOption").Args({"--Help"}).Exits(1).Out(kBanner).Err(kMissingData),
      Case("HelpWithValueIsNoOption").Args({"--help=yes"}).Exits(1).Out(kBanner).Err(kMissingData),
      Case("SingleDashHelpIsNoOption").Args({"-help"}).Exits(1).Out(kBanner).Err(kMissingData),
      Case("VersionLookalikeIsNoOption").Args({"-version"}).Exits(1).Out(kBanner).Err(kMissingData),
      Case("HelpLookalikesAreOverrides")
          .In({File("doc_data.txt", "")})
          .Args({"--Help", "a", "--help=yes", "b", "-help", "c"})
          .Exits(1)
          .Out(kBanner +
               Listing({{"-help", "a"}, {"-help=yes", "b"}, {"fullpdffn", ""}, {"help", "c"}}))
          .Err(kNoPages),
  };
}

const std::string kGuideData =
    "InfoKey: Title\nInfoValue: Guide\nInfoKey: Author\nInfoValue: Ann\n";

std::vector<Case> SettingsCases() {
  Nodes without_data = Site(2);
  without_data.erase(without_data.begin());  // doc_data.txt
  return {
      Case("MissingDataFile").Exits(1).Out(kBanner).Err(kMissingData),
      Case("MissingDataFileWritesNothing")
          .In(without_data)
          .Args({"doc.pdf", "-title", "T"})
          .Exits(1)
          .Out(kBanner)
          .Err(kMissingData),
      Case("ListingExample")
          .In({File("doc_data.txt", kGuideData)})
          .Args({"doc.pdf", "-Color1", "teal"})
          .Exits(1)
          .Out(kBanner + Listing({{"author", "Ann"},
                                  {"color1", "teal"},
                                  {"esctitle", "Guide"},
                                  {"fullpdffn", "doc.pdf"},
                                  {"title", "Guide"}}))
          .Err(kNoPages),
      Case("NoArgumentsNoInformation")
          .In({File("doc_data.txt", "")})
          .Exits(1)
          .Out(kBanner + Listing({{"fullpdffn", ""}}))
          .Err(kNoPages),
      Case("OverrideAsFirstArgument")
          .In({File("doc_data.txt", "")})
          .Args({"-color1", "red"})
          .Exits(1)
          .Out(kBanner + Listing({{"color1", "red"}, {"fullpdffn", ""}}))
          .Err(kNoPages),
      Case("EmptyFirstArgument")
          .In({File("doc_data.txt", "")})
          .Args({"", "-title", "T"})
          .Exits(1)
          .Out(kBanner + Listing({{"esctitle", "T"}, {"fullpdffn", ""}, {"title", "T"}}))
          .Err(kNoPages),
      Case("PathAsFirstArgument")
          .In({File("doc_data.txt", "")})
          .Args({"docs/whole.pdf", "-title", "Report"})
          .Exits(1)
          .Out(kBanner +
               Listing(
                   {{"esctitle", "Report"}, {"fullpdffn", "docs/whole.pdf"}, {"title", "Report"}}))
          .Err(kNoPages),
      Case("OverrideWinsOverDataFile")
          .In({File("doc_data.txt", kGuideData + "InfoKey: Color2\nInfoValue: gray\n")})
          .Args({"-TITLE", "Fish & Chips: 2nd Ed.", "-color2", "black"})
          .Exits(1)
          .Out(kBanner + Listing({{"author", "Ann"},
                                  {"color2", "black"},
                                  {"esctitle", "Fish%20%26%20Chips%3A%202nd%20Ed%2E"},
                                  {"fullpdffn", ""},
                                  {"title", "Fish & Chips: 2nd Ed."}}))
          .Err(kNoPages),
      Case("DataFileWinsOverFirstArgument")
          .In({File("doc_data.txt", "InfoKey: FullPdfFn\nInfoValue: data.pdf\n")})
          .Args({"doc.pdf"})
          .Exits(1)
          .Out(kBanner + Listing({{"fullpdffn", "data.pdf"}}))
          .Err(kNoPages),
      Case("OverrideWinsOverFirstArgument")
          .In({File("doc_data.txt", "InfoKey: FullPdfFn\nInfoValue: data.pdf\n")})
          .Args({"doc.pdf", "-fullpdffn", "other.pdf"})
          .Exits(1)
          .Out(kBanner + Listing({{"fullpdffn", "other.pdf"}}))
          .Err(kNoPages),
      Case("DataFileWithCrLf")
          .In({File("doc_data.txt", "PdfID0: 1f\r\nInfoKey: Title\r\nInfoValue: A B\r\n")})
          .Exits(1)
          .Out(kBanner + Listing({{"esctitle", "A%20B"}, {"fullpdffn", ""}, {"title", "A B"}}))
          .Err(kNoPages),
      // A line holding a single word is passed over alone; the pair after it is read.
      Case("SingleWordLineSkipsOnlyItself")
          .In({File("doc_data.txt",
                    "InfoBegin\nInfoKey: Title\nInfoValue: Kept\nInfoBegin\nInfoKey: Author\n"
                    "InfoValue: Also kept\n")})
          .Exits(1)
          .Out(kBanner + Listing({{"author", "Also kept"},
                                  {"esctitle", "Kept"},
                                  {"fullpdffn", ""},
                                  {"title", "Kept"}}))
          .Err(kNoPages),
  };
}

// Removing the template first needed at a step of the two-page plan (and every other step
// using it) stops the run there: exactly the outputs before it exist.
std::vector<Case> OrderCases() {
  std::vector<Case> cases;
  auto add = [&cases](int pages, const std::string& stem) {
    const std::vector<Step> steps = Plan(pages);
    int first = 0;
    while (steps[first].stem != stem) ++first;
    const bool page = stem.compare(0, 4, "page") == 0;
    std::string name = std::to_string(pages) + "PagesWithout_" + stem;
    std::replace(name.begin(), name.end(), '.', '_');
    Case c =
        Case(name).In(Site(pages, {stem})).Exits(1).Out(Ok(pages)).Leaves(Outputs(steps, first));
    if (page) {
      c.err = "Error: Unable to template: templates/" + stem + ".html\n";
    } else {
      c.out += "Error: Unable to open template: templates/" + stem + ".php\n";
    }
    cases.push_back(c);
  };
  for (const char* stem : {"page.toc", "page", "page.toc.side", "page.toc.head.first",
                           "page.head.first", "page.toc.head.final", "page.head.final"}) {
    add(2, stem);
  }
  for (const std::string& stem : kIndexStems) add(2, stem);
  add(5, "page.head.final");
  add(3, "page.toc.head");
  return cases;
}

// The two-page example written out: every output, in the order of writing, with the
// template that fills it.
const Nodes kTwoPageExample = {
    File("pg_0001.toc.html", "page.toc pg_0001 of pg_0002\n\n"),
    File("pg_0001.html", "page pg_0001 of pg_0002\n\n"),
    File("pg_0001.toc.side.html", "page.toc.side pg_0001 of pg_0002\n\n"),
    File("pg_0001.toc.head.html", "page.toc.head.first pg_0001 of pg_0002\n\n"),
    File("pg_0001.head.html", "page.head.first pg_0001 of pg_0002\n\n"),
    File("pg_0002.toc.html", "page.toc pg_0002 of pg_0002\n\n"),
    File("pg_0002.html", "page pg_0002 of pg_0002\n\n"),
    File("pg_0002.toc.side.html", "page.toc.side pg_0002 of pg_0002\n\n"),
    File("pg_0002.toc.head.html", "page.toc.head.final pg_0002 of pg_0002\n\n"),
    File("pg_0002.head.html", "page.head.final pg_0002 of pg_0002\n\n"),
    File("index.body.html", "index.body pg_0000 of pg_0000\n\n"),
    File("index.head.html", "index.head pg_0000 of pg_0000\n\n"),
    File("index.html", "index pg_0000 of pg_0000\n\n"),
    File("index.toc.body.html", "index.toc.body pg_0000 of pg_0000\n\n"),
    File("index.toc.head.html", "index.toc.head pg_0000 of pg_0000\n\n"),
    File("index.toc.html", "index.toc pg_0000 of pg_0000\n\n"),
    File("toc.html", "toc pg_0000 of pg_0000\n\n"),
    File("toc.logo.html", "toc.logo pg_0000 of pg_0000\n\n"),
    File("script.include", "script.include pg_0000 of pg_0000\n\n"),
};

// The order cases lean on Plan(); it must give the example exactly.
TEST(PlanHelper, GivesTheTwoPageExample) {
  const Nodes outputs = Outputs(Plan(2));
  ASSERT_EQ(outputs.size(), kTwoPageExample.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i].path, kTwoPageExample[i].path) << "step " << i;
    EXPECT_EQ(outputs[i].content, kTwoPageExample[i].content) << "step " << i;
  }
}

std::vector<Case> PlanCases() {
  const std::set<std::string> php = {"page.toc", "index.head", "toc.logo", "script.include"};
  return {
      Case("TwoPagesAllHtml").In(Site(2)).Exits(0).Out(Ok(2)).Leaves(kTwoPageExample),
      Case("TwoPagesWithoutPlainHeaderTemplates")
          .In(Site(2, {"page.toc.head", "page.head"}))
          .Exits(0)
          .Out(Ok(2))
          .Leaves(Outputs(Plan(2))),
      Case("OnePageNeedsOnlyFirstHeaderTemplates")
          .In(Site(1, {"page.toc.head", "page.head", "page.toc.head.final", "page.head.final"}))
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("ThreePagesUsePlainHeaderTemplatesInTheMiddle")
          .In(Site(3))
          .Exits(0)
          .Out(Ok(3))
          .Leaves(Outputs(Plan(3))),
      Case("GapInPageFilesEndsTheCount")
          .In(Site(1) + Nodes{File("pg_0003.pdf", "")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("NoFirstPageFile")
          .In(Site(0) + Nodes{File("pg_0002.pdf", "")})
          .Exits(1)
          .Out(Ok(0).substr(0, Ok(0).size() - Counted(0).size()))
          .Err(kNoPages),
      Case("SomeTemplatesOnlyPhp")
          .In(Site(2, {}, php))
          .Exits(0)
          .Out(Ok(2))
          .Leaves(Outputs(Plan(2), -1, php)),
      Case("HtmlTemplateWinsOverPhp")
          .In(Site(1) +
              Nodes{File("templates/page.toc.php", "php\n"), File("templates/index.php", "php\n")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("ScriptIncludeWithoutExtensionFirst")
          .In(Site(1) + Nodes{File("templates/script.include.php", "php\n"),
                              File("templates/script.include.html", "html\n")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("ScriptIncludeFallsBackToPhp")
          .In(Site(1, {}, {"script.include"}) +
              Nodes{File("templates/script.include.html", "html\n")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("ScriptIncludeHtmlIsNeverLookedAt")
          .In(Site(1, {"script.include"}) + Nodes{File("templates/script.include.html", "html\n")})
          .Exits(1)
          .Out(Ok(1) + "Error: Unable to open template: templates/script.include.php\n")
          .Leaves(Outputs(Plan(1), 5 + 8)),
      Case("PageOutputCannotBeOpened")
          .In(Site(2) + Nodes{Dir("pg_0001.html")})
          .Exits(1)
          .Out(Ok(2))
          .Err("Error: Unable to open output file: pg_0001.html\n")
          .Leaves(Outputs(Plan(2), 1)),
      Case("PhpPageOutputCannotBeOpened")
          .In(Site(2, {}, {"page.toc.side"}) + Nodes{Dir("pg_0002.toc.side.php")})
          .Exits(1)
          .Out(Ok(2))
          .Err("Error: Unable to open output file: pg_0002.toc.side.php\n")
          .Leaves(Outputs(Plan(2), 7, {"page.toc.side"})),
      Case("IndexOutputCannotBeOpened")
          .In(Site(1) + Nodes{Dir("index.toc.html")})
          .Exits(1)
          .Out(Ok(1) + "Error: Unable to open output file: index.toc.html\n")
          .Leaves(Outputs(Plan(1), 5 + 5)),
      Case("ScriptIncludeOutputCannotBeOpened")
          .In(Site(1) + Nodes{Dir("script.include")})
          .Exits(1)
          .Out(Ok(1) + "Error: Unable to open output file: script.include\n")
          .Leaves(Outputs(Plan(1), 5 + 8)),
      // Outputs after the failing pair keep what they held, the failing one included.
      Case("FailureLeavesLaterOutputsAlone")
          .In(Site(2, {"page.toc.head.final"}) + Nodes{File("pg_0002.toc.head.html", "old\n"),
                                                       File("pg_0002.head.html", "old\n"),
                                                       File("index.html", "old\n")})
          .Exits(1)
          .Out(Ok(2))
          .Err("Error: Unable to template: templates/page.toc.head.final.html\n")
          .Leaves(Outputs(Plan(2), 8)),
      Case("ExistingOutputIsTruncated")
          .In(Site(1) + Nodes{File("pg_0001.html", std::string(5000, 'x') + "\n"),
                              File("script.include", std::string(5000, 'y'))})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
  };
}

// A burst data file with information and four bookmarks, line ends CR LF, with lines the
// reader passes over.
const std::string kBookData =
    "InfoKey: Title\r\n"
    "InfoValue: Fish & Chips: 2nd Ed.\r\n"
    "InfoKey: Author\r\n"
    "InfoValue: Ann\r\n"
    "PdfID0: 8a2c\r\n"
    "NumberOfPages: 3\r\n"
    "BookmarkTitle: Introduction\r\n"
    "BookmarkLevel: 1\r\n"
    "BookmarkPageNumber: 1\r\n"
    "BookmarkTitle: Scope\r\n"
    "BookmarkLevel: 2\r\n"
    "BookmarkPageNumber: 2\r\n"
    "BookmarkTitle: Terms & <Defs>\r\n"
    "BookmarkLevel: 2\r\n"
    "BookmarkPageNumber: 3\r\n"
    "BookmarkTitle: Usage\r\n"
    "BookmarkLevel: 1\r\n"
    "BookmarkPageNumber: 5\r\n";

const std::string kEveryVariable =
    "<title>%%TITLE1%%</title>\r\n"
    "%%PREVIOUS%% %%THIS%% %%NEXT%% %%FIRST%% %%FINAL%% %%PAGE1%%\r\n"
    "%%COLOR1%% %%COLOR2%% %%TITLE2%% %%TITLE3%% %%FULLPDFFN%%\r\n"
    "side:%%TOCSIDE%%|\r\n"
    "index:%%TOCINDEX%%|\r\n"
    "tocindex:%%TOCTOCINDEX%%|\r\n";

// The table of contents of kBookData in one link style.
std::string BookToc(const std::string& prefix, const std::string& target) {
  auto link = [&](int cls, int page, const std::string& title) {
    return TocLink(cls + 1, PageName(page), prefix, target, title);
  };
  return "\n" + link(0, 1, "Introduction") + "\n<ul><li>" + link(1, 2, "Scope") + "</li>\n<li>" +
         link(1, 3, "Terms & <Defs>") + "</li></ul>\n\n" + link(0, 5, "Usage");
}

std::string EveryVariableOutput(int page, int final_page) {
  return Join({
      "<title>Fish & Chips: 2nd Ed.</title>",
      PageName(page - 1) + " " + PageName(page) + " " + PageName(page + 1) + " pg_0001 " +
          PageName(final_page) + " Page " + std::to_string(page),
      "teal white Fish & Chips: 2nd Ed. Fish%20%26%20Chips%3A%202nd%20Ed%2E whole doc.pdf",
      "side:" + BookToc("toc.side.", "side") + "|",
      "index:" + BookToc("", "_top") + "|",
      "tocindex:" + BookToc("toc.", "_top") + "|",
      "",
  });
}

std::vector<Case> ContentCases() {
  const std::string listing = Listing({{"author", "Ann"},
                                       {"color1", "teal"},
                                       {"esctitle", "Fish%20%26%20Chips%3A%202nd%20Ed%2E"},
                                       {"fullpdffn", "whole doc.pdf"},
                                       {"title", "Fish & Chips: 2nd Ed."}});
  Nodes ten_thousand = Site(10000);
  return {
      Case("EveryVariableAndTableOfContents")
          .In(Site(3) + Nodes{File("doc_data.txt", kBookData),
                              File("templates/page.html", kEveryVariable),
                              File("templates/index.html", kEveryVariable)})
          .Args({"whole doc.pdf", "-Color1", "teal"})
          .Exits(0)
          .Out(kBanner + listing + Counted(3))
          .Leaves(Outputs(Plan(3)) + Nodes{File("pg_0001.html", EveryVariableOutput(1, 3)),
                                           File("pg_0002.html", EveryVariableOutput(2, 3)),
                                           File("pg_0003.html", EveryVariableOutput(3, 3)),
                                           File("index.html", EveryVariableOutput(0, 0))}),
      Case("VariableTextIsNotExpanded")
          .In(Site(1) + Nodes{File("templates/page.html", "%%TITLE1%%|%%TITLE3%%\n")})
          .Args({"-title", "%%NEXT%% <&>"})
          .Exits(0)
          .Out(kBanner +
               Listing({{"esctitle", "%25%25NEXT%25%25%20%3C%26%3E"},
                        {"fullpdffn", ""},
                        {"title", "%%NEXT%% <&>"}}) +
               Counted(1))
          .Leaves(Outputs(Plan(1)) +
                  Nodes{File("pg_0001.html", "%%NEXT%% <&>|%25%25NEXT%25%25%20%3C%26%3E\n\n")}),
      // Template errors are reported on their streams and the run goes on.
      Case("TemplateErrorsDoNotEndTheRun")
          .In(Site(1) + Nodes{File("templates/page.html", "x %%NEXT y\n%%FOO%%z\n")})
          .Exits(0)
          .Out(Ok(1) + "Error: mismatched delimiters:\nNEXT y\n")
          .Err("ERROR: variable not handled!\nFOO%%z\n")
          .Leaves(Outputs(Plan(1)) + Nodes{File("pg_0001.html", "x pg_0002NEXT y\nz\n\n")}),
      Case("EmptyTemplateGivesOneLineFeed")
          .In(Site(1) + Nodes{File("templates/toc.html", "")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1)) + Nodes{File("toc.html", "\n")}),
      Case("TenThousandPages")
          .In(ten_thousand)
          .Exits(0)
          .Out(Ok(10000))
          .Leaves(Outputs(Plan(10000))),
  };
}

// The disk fills up in the middle of a table of contents of a few megabytes when a site is
// made again: the file-size limit lets the first output through and cuts the second one
// short. That output keeps its previous content, and no temporary file is left.
Case FullDiskInTheMiddleOfALargeTableOfContents() {
  std::string data;
  for (int i = 0; i < 50000; ++i) {
    data += BookmarkRecord("Chapter " + std::to_string(i) + " &amp; &lt;more&gt;", 1, i % 7 + 1);
  }
  Case c = Case("FullDiskInTheMiddleOfALargeTableOfContents")
               .In(Site(2, {}, {}, data) +
                   Nodes{File("templates/page.html", "before\n%%TOCINDEX%%\nafter\n"),
                         File("pg_0001.html", "the previous page\n")})
               .Exits(1)
               .Out(Ok(2))
               .Err("Error: Unable to write output file: pg_0001.html (File too large)\n")
               .Leaves(Outputs(Plan(2), 1));
  c.options.limits.file_size = 1 << 20;
  return c;
}

// Behaviours mended on purpose: a failed write of a generated file ends the run, a directory
// never passes for a readable file, template lines are neither cut nor ended by a zero byte,
// and bookmark levels are bounded.
// A burst data file as the burst tool writes it: a marker line before every information pair
// and every bookmark, identifiers, the page count, one page-media group per page, and
// character references in values and titles.
const std::string kRealBurstData =
    "InfoBegin\nInfoKey: Creator\nInfoValue: TeX\n"
    "InfoBegin\nInfoKey: Title\nInfoValue: Rock Pools &amp; Shores &#8212; a caf&#233; guide\n"
    "InfoBegin\nInfoKey: Producer\nInfoValue: pdfTeX-1.40.24\n"
    "PdfID0: 2b8f4b5de2ed099c6586cd7ab8f84c87\nPdfID1: 2b8f4b5de2ed099c6586cd7ab8f84c87\n"
    "NumberOfPages: 3\n"
    "BookmarkBegin\nBookmarkTitle: Preface\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n"
    "BookmarkBegin\nBookmarkTitle: 1 Tides &amp; zones\nBookmarkLevel: 1\n"
    "BookmarkPageNumber: 2\n"
    "BookmarkBegin\nBookmarkTitle: 1.1 Caf&#233;s\nBookmarkLevel: 2\nBookmarkPageNumber: 3\n"
    "PageMediaBegin\nPageMediaNumber: 1\nPageMediaRotation: 0\n"
    "PageMediaRect: 0 0 612 792\nPageMediaDimensions: 612 792\n"
    "PageMediaBegin\nPageMediaNumber: 2\nPageMediaRotation: 0\n"
    "PageMediaRect: 0 0 612 792\nPageMediaDimensions: 612 792\n"
    "PageMediaBegin\nPageMediaNumber: 3\nPageMediaRotation: 90\n"
    "PageMediaRect: 0 0 612 792\nPageMediaDimensions: 612 792\n";

const std::string kTitleBar =
    "<title>%%PAGE1%% &middot; %%TITLE1%%</title>\n"
    "<h1><a href=\"index.html\" target=\"_top\">%%TITLE2%%</a></h1>\n";

std::string TitleBarOutput(int page) {
  return "<title>Page " + std::to_string(page) +
         " &middot; Rock Pools &amp; Shores &#8212; a caf&#233; guide</title>\n"
         "<h1><a href=\"index.html\" target=\"_top\">Rock Pools &amp; Shores &#8212; a "
         "caf&#233; guide</a></h1>\n\n";
}

std::vector<Case> MendedCases() {
  return {
      // Real burst data files put a line holding InfoBegin before every pair; every pair is
      // read, and the values reach the pages byte for byte, character references included.
      Case("RealBurstLayout")
          .In(Site(3) + Nodes{File("doc_data.txt", kRealBurstData),
                              File("templates/page.head.first.html", kTitleBar),
                              File("templates/page.head.html", kTitleBar),
                              File("templates/page.head.final.html", kTitleBar),
                              File("templates/toc.html", "%%TOCINDEX%%\n")})
          .Args({"rock-pools.pdf"})
          .Exits(0)
          .Out(
              kBanner +
              Listing({{"creator", "TeX"},
                       {"esctitle",
                        "Rock%20Pools%20%26amp%3B%20Shores%20%26%238212%3B%20a%20caf%26%23233%3B%20"
                        "guide"},
                       {"fullpdffn", "rock-pools.pdf"},
                       {"producer", "pdfTeX-1.40.24"},
                       {"title", "Rock Pools &amp; Shores &#8212; a caf&#233; guide"}}) +
              Counted(3))
          .Leaves(
              Outputs(Plan(3)) +
              Nodes{
                  File("pg_0001.head.html", TitleBarOutput(1)),
                  File("pg_0002.head.html", TitleBarOutput(2)),
                  File("pg_0003.head.html", TitleBarOutput(3)),
                  File("toc.html",
                       "\n<div class=\"li-0\"><a href=\"pg_0001.html\" target=\"_top\">Preface</a>"
                       "</div>\n<div class=\"li-0\"><a href=\"pg_0002.html\" target=\"_top\">1 "
                       "Tides &amp; zones</a></div>\n<ul><li><div class=\"li-1\"><a "
                       "href=\"pg_0003.html\" target=\"_top\">1.1 Caf&#233;s</a></div></li></ul>\n"
                       "\n")}),
      // A template line of any length is expanded whole and expansion goes on after it.
      Case("LongTemplateLinesAreWrittenWhole")
          .In(Site(1) + Nodes{File("templates/page.html",
                                   std::string(2047, 'A') + "\n%%THIS%%" + std::string(2040, 'B') +
                                       "\nC\n" + std::string(100000, 'D') + "%%NEXT%%\n")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1)) +
                  Nodes{File("pg_0001.html", std::string(2047, 'A') + "\npg_0001" +
                                                 std::string(2040, 'B') + "\nC\n" +
                                                 std::string(100000, 'D') + "pg_0002\n\n")}),
      // A zero byte in a template line is copied, and the scan goes on after it.
      Case("ZeroByteIsAnOrdinaryByte")
          .In(Site(1) + Nodes{File("templates/toc.html", std::string("ab\0cd%%FOO%%\nnext\n", 18))})
          .Exits(0)
          .Out(Ok(1))
          .Err("ERROR: variable not handled!\nFOO%%\n")
          .Leaves(Outputs(Plan(1)) + Nodes{File("toc.html", std::string("ab\0cd\nnext\n\n", 12))}),
      // A bookmark level beyond 1,000 ends the table of contents; earlier bookmarks stay and
      // their lists are closed.
      Case("BookmarkLevelOutOfRange")
          .In(Site(1) + Nodes{File("doc_data.txt",
                                   "BookmarkTitle: A\nBookmarkLevel: 2\nBookmarkPageNumber: 1\n"
                                   "BookmarkTitle: B\nBookmarkLevel: 1001\nBookmarkPageNumber: 1\n"
                                   "BookmarkTitle: C\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n"),
                              File("templates/toc.html", "%%TOCINDEX%%\n")})
          .Exits(0)
          .Out(Ok(1))
          .Err("Error: Bookmark level out of range in burst data file.\n")
          .Leaves(Outputs(Plan(1)) +
                  Nodes{File("toc.html",
                             "\n<ul><li><div class=\"li-1\"><a href=\"pg_0001.html\" "
                             "target=\"_top\">A</a></div></li></ul>\n\n")}),
      Case("DataFileIsDirectory")
          .In(Site(1) + Nodes{Dir("doc_data.txt")})
          .Exits(1)
          .Out(kBanner)
          .Err(kMissingData),
      Case("PageTemplateIsDirectory")
          .In(Site(1, {"page.toc.side"}) + Nodes{Dir("templates/page.toc.side.html")})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to template: templates/page.toc.side.html\n")
          .Leaves(Outputs(Plan(1), 2)),
      Case("PageTemplateDirectoryFallsBackToPhp")
          .In(Site(1, {}, {"page.toc.side"}) + Nodes{Dir("templates/page.toc.side.html")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1), -1, {"page.toc.side"})),
      Case("IndexTemplatesAreDirectories")
          .In(Site(1, {"toc"}) + Nodes{Dir("templates/toc.html"), Dir("templates/toc.php")})
          .Exits(1)
          .Out(Ok(1) + "Error: Unable to open template: templates/toc.php\n")
          .Leaves(Outputs(Plan(1), 5 + 6)),
      Case("ScriptIncludeTemplateIsDirectory")
          .In(Site(1, {}, {"script.include"}) + Nodes{Dir("templates/script.include")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("FirstPageFileIsDirectory")
          .In(Site(0) + Nodes{Dir("pg_0001.pdf")})
          .Exits(1)
          .Out(kBanner + Listing({{"fullpdffn", ""}}))
          .Err(kNoPages),
      Case("LaterPageFileIsDirectory")
          .In(Site(1) + Nodes{Dir("pg_0002.pdf"), File("pg_0003.pdf", "")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      FullDiskInTheMiddleOfALargeTableOfContents(),
  };
}

// A folder someone else prepared: links at output names, pipes and devices where files are
// read, closed console streams, a console that cannot be written, a disk that fails reads,
// files the user may not write. Each case ends as soundly as a missing file or a failed
// write would, and none hangs (each run is killed after a while, which fails the case).
std::vector<Case> HostileDirectoryCases() {
  // A regression here would wait forever or read without end: the run is killed after a while
  // and kept from filling memory or the disk. The sanitizers' shadow memory does not fit an
  // address-space limit, so their build goes without one.
  RunOptions guarded;
  guarded.timeout_seconds = 20;
  guarded.limits = {kSanitized ? 0 : 1ull << 30, 64ull << 20};
  const std::string kShell = "echo owned >> ~/.bashrc\n";
  auto with = [](RunOptions options, auto&& change) {
    change(options);
    return options;
  };
  // The read error shim makes reads of `name` fail after `after` bytes.
  auto damaged = [](const std::string& name, int after) {
    RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + DAVEROVA_READ_ERROR_SHIM,
                   "DAVEROVA_READ_ERROR_FILE=" + name,
                   "DAVEROVA_READ_ERROR_AFTER=" + std::to_string(after)};
    // A sanitizer build must accept a library preloaded before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":verify_asan_link_order=0");
    return options;
  };
  std::string long_template;
  for (int i = 0; i < 2000; ++i) long_template += "line " + std::to_string(i) + " %%THIS%%\n";
  std::string long_output;
  for (int i = 0; i < 2000; ++i) long_output += "line " + std::to_string(i) + " pg_0001\n";
  return {
      // A link at an output name is replaced by the output; its target is never written.
      Case("LinkAtOutputIsReplacedNotFollowed")
          .In(Site(1) + Nodes{File("victim/bashrc", "# mine\n"),
                              Link("index.html", "../victim/bashrc"),
                              File("templates/index.html", kShell)})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1)) + Nodes{File("index.html", kShell + "\n")}),
      Case("DanglingLinkAtOutputIsReplaced")
          .In(Site(1) + Nodes{Link("pg_0001.html", "elsewhere/created.html")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      Case("LinkToADeviceAtOutputIsReplaced")
          .In(Site(1) +
              Nodes{Link("pg_0001.html", "/dev/full"), Link("script.include", "/dev/null")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1))),
      // Only regular files are read: a pipe counts as a missing file, and nothing waits.
      Case("PipeAsDataFile")
          .In(Site(1) + Nodes{Fifo("doc_data.txt")})
          .Exits(1)
          .Out(kBanner)
          .Err(kMissingData)
          .With(guarded),
      Case("PipeAsPageTemplate")
          .In(Site(1, {"page.toc"}) + Nodes{Fifo("templates/page.toc.html")})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to template: templates/page.toc.html\n")
          .With(guarded),
      Case("PipeAsIndexTemplate")
          .In(Site(1, {"toc"}) + Nodes{Fifo("templates/toc.html")})
          .Exits(1)
          .Out(Ok(1) + "Error: Unable to open template: templates/toc.php\n")
          .Leaves(Outputs(Plan(1), 5 + 6))
          .With(guarded),
      Case("PipeAsPageFile")
          .In(Site(1) + Nodes{Fifo("pg_0002.pdf"), File("pg_0003.pdf", "")})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1)))
          .With(guarded),
      Case("PipeAtOutputName")
          .In(Site(1) + Nodes{Fifo("pg_0001.toc.side.html")})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to open output file: pg_0001.toc.side.html\n")
          .Leaves(Outputs(Plan(1), 2))
          .With(guarded),
      Case("EndlessDeviceAsTemplates")
          .In(Site(1, {"page"}) + Nodes{Link("templates/page.html", "/dev/zero"),
                                        Link("templates/page.php", "/dev/urandom")})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to template: templates/page.html\n")
          .Leaves(Outputs(Plan(1), 1))
          .With(guarded),
      Case("EndlessDeviceAsIndexTemplate")
          .In(Site(1, {"index"}) + Nodes{Link("templates/index.html", "/dev/urandom")})
          .Exits(1)
          .Out(Ok(1) + "Error: Unable to open template: templates/index.php\n")
          .Leaves(Outputs(Plan(1), 5 + 2))
          .With(guarded),
      // Closed console streams are opened on /dev/null: no report lands in a page.
      Case("ClosedStandardDescriptors")
          .In(Site(1) + Nodes{File("templates/page.html", "%%FOO%% %%NEXT\n")})
          .Exits(0)
          .Leaves(Outputs(Plan(1)) + Nodes{File("pg_0001.html", " pg_0002NEXT\n\n")})
          .With(with(RunOptions{}, [](RunOptions& o) { o.closed = "012"; })),
      Case("ClosedStandardOutputAndError")
          .In(Site(1) + Nodes{File("templates/toc.html", "%%BAD%%\n")})
          .Exits(0)
          .Leaves(Outputs(Plan(1)) + Nodes{File("toc.html", "\n\n")})
          .With(with(RunOptions{}, [](RunOptions& o) { o.closed = "12"; })),
      // A console that cannot be written fails the run at once.
      Case("StandardOutputOnAFullDevice")
          .In(Site(1))
          .Exits(1)
          .Err("Error: Unable to write to standard output. (No space left on device)\n")
          .With(with(RunOptions{}, [](RunOptions& o) { o.stdout_path = "/dev/full"; })),
      Case("HelpOnAFullDevice")
          .Args({"--help"})
          .Exits(1)
          .Err("Error: Unable to write to standard output. (No space left on device)\n")
          .With(with(RunOptions{}, [](RunOptions& o) { o.stdout_path = "/dev/full"; })),
      // A read error is reported, ends the run, and leaves no half-written output.
      Case("ReadErrorInPageTemplate")
          .In(Site(1) +
              Nodes{File("templates/page.html", long_template), File("pg_0001.html", "old\n")})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to read template: templates/page.html (Input/output error)\n")
          .Leaves(Outputs(Plan(1), 1))
          .With(damaged("templates/page.html", 12288)),
      Case("ReadErrorInIndexTemplate")
          .In(Site(1) + Nodes{File("templates/toc.logo.html", long_template)})
          .Exits(1)
          .Out(Ok(1) +
               "Error: Unable to read template: templates/toc.logo.html (Input/output error)\n")
          .Leaves(Outputs(Plan(1), 5 + 7))
          .With(damaged("templates/toc.logo.html", 100)),
      Case("ReadErrorInDataFile")
          .In(Site(1, {}, {},
                   "InfoBegin\nInfoKey: Title\nInfoValue: T\n" + std::string(50000, ' ')))
          .Exits(1)
          .Out(kBanner)
          .Err("Error: Unable to read: doc_data.txt (Input/output error)\n"
               "Error: unable to read info from file: doc_data.txt\n")
          .With(damaged("doc_data.txt", 4096)),
      Case("ReadErrorElsewhereIsNoError")
          .In(Site(1) + Nodes{File("templates/page.html", long_template)})
          .Exits(0)
          .Out(Ok(1))
          .Leaves(Outputs(Plan(1)) + Nodes{File("pg_0001.html", long_output + "\n")})
          .With(damaged("templates/other.html", 0)),
      // A template that stands there but may not be read is a read error with its reason, not
      // a missing template.
      Case("UnreadablePageTemplate")
          .In(Site(1) + Nodes{File("templates/page.toc.html", "x\n", 0)})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to read template: templates/page.toc.html (Permission denied)\n")
          .With(with(RunOptions{}, [](RunOptions& o) { o.unprivileged = true; })),
      Case("UnreadableIndexTemplate")
          .In(Site(1) + Nodes{File("templates/index.toc.html", "x\n", 0)})
          .Exits(1)
          .Out(Ok(1) +
               "Error: Unable to read template: templates/index.toc.html (Permission denied)\n")
          .Leaves(Outputs(Plan(1), 5 + 5))
          .With(with(RunOptions{}, [](RunOptions& o) { o.unprivileged = true; })),
      // An existing output that the user may not write stays as it is.
      Case("ReadOnlyOutputIsKept")
          .In(Site(1) + Nodes{File("pg_0001.toc.side.html", "kept\n", 0444)})
          .Exits(1)
          .Out(Ok(1))
          .Err("Error: Unable to open output file: pg_0001.toc.side.html\n")
          .Leaves(Outputs(Plan(1), 2))
          .With(with(RunOptions{}, [](RunOptions& o) { o.unprivileged = true; })),
  };
}

class E2e : public testing::TestWithParam<Case> {};

TEST_P(E2e, Run) {
  const Case& c = GetParam();
  const TempDir dir;
  LayOut(dir.path(), c.layout);
  if (HasFatalFailure()) return;
  // The user nobody must be able to work in the directory; the files' own modes decide.
  if (c.options.unprivileged) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  }

  const Outcome run = run_daverova(dir.path(), c.args, c.options);

  EXPECT_EQ(run.status, c.status) << "exit status";
  EXPECT_TRUE(SameText("standard output", c.out, run.out));
  EXPECT_TRUE(SameText("standard error", c.err, run.err));
  EXPECT_TRUE(SameTree(MakeTree(c.layout + c.written), ReadTree(dir.path())));
}

// A buffered stream that hands its bytes to a log shared with other streams only when
// flushed (or full), as a file or a pipe would.
class LoggingBuffer : public std::streambuf {
 public:
  explicit LoggingBuffer(std::string& log) : log_(log) { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int sync() override {
    log_.append(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

 private:
  std::string& log_;
  char buffer_[4096];
};

// Every console line reaches its stream as it is written, so that lines of both streams
// keep their order wherever they go. The two streams here are buffered and not tied to
// each other (std::cerr is tied to std::cout, which would hide a missing flush).
TEST(ConsoleOrder, EveryLineIsFlushedAsItIsWritten) {
  std::string log;
  LoggingBuffer out_buffer(log);
  LoggingBuffer err_buffer(log);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  daverova::write_line(out, "Number of PDF page counted: 1");
  EXPECT_EQ(log, "Number of PDF page counted: 1\n");
  daverova::write_line(err, "ERROR: variable not handled!");
  daverova::write_line(err, "FOO", "%% %%NEXT");
  daverova::write_line(out, "Error: mismatched delimiters:");
  EXPECT_EQ(log,
            "Number of PDF page counted: 1\nERROR: variable not handled!\nFOO%% %%NEXT\n"
            "Error: mismatched delimiters:\n");
}

// A template linked to /proc/cpuinfo, which reports the size 0 and gives its bytes a page
// at a time, is read to its end.
TEST(TemplateRead, ATemplateLinkedToProcCpuinfoIsReadWhole) {
  // The clock rates change from one read to the next; the rest stays.
  const auto steady = [](const std::string& text) {
    std::string kept;
    for (size_t start = 0, end = 0; start < text.size(); start = end) {
      end = std::min(text.find('\n', start), text.size() - 1) + 1;
      if (text.compare(start, 7, "cpu MHz") != 0) kept.append(text, start, end - start);
    }
    return kept;
  };
  const std::string cpuinfo = steady(read_file("/proc/cpuinfo"));
  if (cpuinfo.size() <= 8192 || cpuinfo.find("%%") != std::string::npos) {
    GTEST_SKIP() << "/proc/cpuinfo is too short to show a short read, or holds %%";
  }
  const TempDir dir;
  LayOut(dir.path(), Site(1) + Nodes{Link("templates/page.toc.html", "/proc/cpuinfo")});
  const Outcome run = run_daverova(dir.path(), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string output = steady(read_file(dir.path() / "pg_0001.toc.html"));
  // The expander ends the text with one line end more, as it does for every template.
  EXPECT_EQ(output.size(), cpuinfo.size() + 1);
  EXPECT_TRUE(output == cpuinfo + "\n");
}

// The expander's reports of a file come between the page count and the failure of a later
// pair, on both streams together.
TEST(ConsoleOrder, LinesOfBothStreamsKeepTheirOrder) {
  const TempDir dir;
  LayOut(dir.path(),
         Site(1, {"page.toc.side"}) + Nodes{File("templates/page.html", "%%FOO%% %%NEXT\n")});
  RunOptions merged;
  merged.merged = true;
  const Outcome run = run_daverova(dir.path(), {}, merged);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(SameText("standard output and error together",
                       Ok(1) + "ERROR: variable not handled!\n"
                               "FOO%% %%NEXT\n"
                               "Error: mismatched delimiters:\n"
                               "NEXT\n"
                               "Error: Unable to template: templates/page.toc.side.html\n",
                       run.out));
  EXPECT_EQ(run.err, "");
}

// A site whose page outputs take a while to write: each holds its table of contents many
// times, some tens of megabytes in all.
struct SlowSite {
  Nodes layout;
  std::string page;  // what pg_0001.html and pg_0002.html hold once written
};

SlowSite MakeSlowSite() {
  std::string data;
  std::string toc;
  for (int i = 0; i < 3000; ++i) {
    data += BookmarkRecord("Part " + std::to_string(i), 1, 1);
    toc += "\n" + TocLink(1, "pg_0001", "", "_top", "Part " + std::to_string(i));
  }
  std::string tmpl;
  std::string page;
  for (int i = 0; i < 100; ++i) {
    tmpl += "%%TOCINDEX%%\n";
    page += toc + "\n";
  }
  return {Site(2, {}, {}, data) + Nodes{File("templates/page.html", tmpl)}, page + "\n"};
}

// Stops `run` while it is writing a temporary file in `dir` that holds at least `bytes`;
// returns the file's name, or empty text when the run ended first.
std::string PauseWhileWriting(Process& run, const std::filesystem::path& dir, uintmax_t bytes) {
  std::string name;
  const auto writing = [&] {
    for (const std::string& temporary : temporaries(dir)) {
      std::error_code error;
      if (std::filesystem::file_size(dir / temporary, error) >= bytes && !error) {
        name = temporary;
        return true;
      }
    }
    return false;
  };
  return run.pause_when(writing) ? name : "";
}

TEST(Concurrency, ASecondRunInTheSameDirectoryEndsAtOnceAndWritesNothing) {
  const TempDir dir;
  const SlowSite site = MakeSlowSite();
  LayOut(dir.path(), site.layout);
  Process first(dir.path(), daverova_command());
  ASSERT_NE(PauseWhileWriting(first, dir.path(), 1), "") << "the first run ended too soon";
  const Tree before = ReadTree(dir.path());

  const Outcome second = run_daverova(dir.path(), {});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, kBanner);
  EXPECT_EQ(second.err, "Error: Another daverova run is writing in this directory.\n");
  EXPECT_TRUE(SameTree(before, ReadTree(dir.path()))) << "the second run wrote nothing";

  first.resume();
  const Outcome done = first.wait();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.err, "");
  EXPECT_TRUE(
      SameTree(MakeTree(site.layout + Outputs(Plan(2)) +
                        Nodes{File("pg_0001.html", site.page), File("pg_0002.html", site.page)}),
               ReadTree(dir.path())));
  // Once the first run has ended, the directory is free again.
  EXPECT_EQ(run_daverova(dir.path(), {}).status, 0);
}

TEST(Signals, ASignalInTheMiddleOfALargeFileLeavesNoTemporaryAndNoTornOutput) {
  const SlowSite site = MakeSlowSite();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const TempDir dir;
    const Nodes layout = site.layout + Nodes{File("pg_0001.html", "the previous page\n")};
    LayOut(dir.path(), layout);
    Process run(dir.path(), daverova_command());
    const std::string temporary = PauseWhileWriting(run, dir.path(), 1 << 20);
    ASSERT_NE(temporary, "") << "the run ended too soon";
    run.signal(signal);
    run.resume();
    const Outcome outcome = run.wait();
    EXPECT_EQ(outcome.signal, signal);
    EXPECT_EQ(outcome.status, 128 + signal);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    // Every output holds its previous content or its whole new one.
    const Tree tree = ReadTree(dir.path());
    const Nodes outputs =
        Outputs(Plan(2)) + Nodes{File("pg_0001.html", site.page), File("pg_0002.html", site.page)};
    const Tree complete = MakeTree(outputs);
    const Tree previous = MakeTree(layout);
    int written = 0;
    for (const auto& [path, node] : tree) {
      const bool whole = complete.count(path) != 0 && complete.at(path).content == node.content;
      const bool kept = previous.count(path) != 0 && previous.at(path).content == node.content;
      EXPECT_TRUE(whole || kept) << path << " is torn";
      written += whole && !kept;
    }
    EXPECT_GT(written, 0) << "the signal came after some outputs were written";
  }
}

// Another program changes doc_data.txt while a run is in the middle of its second output:
// the first output shows the bookmarks before, every table of contents after it the
// bookmarks after, with the messages a fresh build gives.
TEST(DataFileChanges, AChangeDuringARunShowsAtTheNextTableOfContents) {
  const auto data = [](const std::string& title) {
    return "InfoBegin\nInfoKey: Title\nInfoValue: T\n" + BookmarkRecord(title, 1, 1);
  };
  const auto toc = [](const std::string& title, const std::string& prefix,
                      const std::string& target) {
    return "\n" + TocLink(1, "pg_0001", prefix, target, title) + "\n\n";
  };
  const std::string kMissing = "Error: unable to open burst data file: doc_data.txt\n";
  // Each kind of change, with what the file holds afterwards, the title of the bookmark
  // then (empty: none) and the messages the run gives.
  struct Change {
    const FileChange& kind;
    std::string bytes;
    std::string title;
    std::string err;
  };
  const std::vector<FileChange>& kinds = FileChanges();
  const std::string bad = "Error: Unexpected matter in burst data file; expected bookmark level.\n";
  const Change changes[] = {
      {kinds[0], data("After"), "After", ""},  // the same size as before
      {kinds[1], "", "", ""},
      {kinds[2], data("Renamed"), "Renamed", ""},
      {kinds[3], "", "", kMissing + kMissing},
      {kinds[4], data("Again") + "BookmarkTitle: Bad\n", "Again", bad + bad},
  };
  ASSERT_EQ(kinds.size(), std::size(changes));
  for (const Change& change : changes) {
    SCOPED_TRACE(change.kind.what);
    const TempDir dir;
    const std::string filler(20 << 20, 'x');
    const Nodes layout = Site(1, {}, {}, data("Befor")) +
                         Nodes{File("templates/page.toc.html", "%%TOCINDEX%%\n"),
                               File("templates/page.html", filler + "\n"),
                               File("templates/page.toc.side.html", "%%TOCSIDE%%\n"),
                               File("templates/toc.html", "%%TOCINDEX%%\n")};
    LayOut(dir.path(), layout);
    Process run(dir.path(), daverova_command());
    // The second output (pg_0001.html) has the second temporary file.
    const bool paused = run.pause_when([&] {
      for (const std::string& name : temporaries(dir.path())) {
        if (name.size() >= 6 && name.compare(name.size() - 6, 6, "-1.tmp") == 0) return true;
      }
      return false;
    });
    ASSERT_TRUE(paused) << "the run was not caught in its second output";
    change.kind.make(dir.path() / "doc_data.txt", change.bytes);
    run.resume();
    const Outcome outcome = run.wait();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, change.err);
    const auto after = [&](const std::string& prefix, const std::string& target) {
      return change.title.empty() ? std::string("\n\n") : toc(change.title, prefix, target);
    };
    EXPECT_EQ(read_file(dir.path() / "pg_0001.toc.html"), toc("Befor", "", "_top"));
    EXPECT_EQ(read_file(dir.path() / "pg_0001.toc.side.html"), after("toc.side.", "side"));
    EXPECT_EQ(read_file(dir.path() / "toc.html"), after("", "_top"));
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Help, E2e, testing::ValuesIn(HelpCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Settings, E2e, testing::ValuesIn(SettingsCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Order, E2e, testing::ValuesIn(OrderCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Plan, E2e, testing::ValuesIn(PlanCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Content, E2e, testing::ValuesIn(ContentCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Mended, E2e, testing::ValuesIn(MendedCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(HostileDirectory, E2e, testing::ValuesIn(HostileDirectoryCases()),
                         CaseName);

// The real binary on a burst with page labels after its page media, CRLF line ends and the
// ranges out of order: each page's own label and the index set's empty one; the label table
// carries the page count also in the index set.
TEST(PageLabels, EveryOutputGetsItsPagesLabel) {
  const TempDir dir;
  const std::string data =
      "InfoBegin\r\nInfoKey: Title\r\nInfoValue: T\r\nNumberOfPages: 5\r\nBookmarkBegin\r\n"
      "BookmarkTitle: One\r\nBookmarkLevel: 1\r\nBookmarkPageNumber: 1\r\nPageMediaBegin\r\n"
      "PageMediaNumber: 1\r\nPageLabelBegin\r\nPageLabelNewIndex: 4\r\nPageLabelStart: 1\r\n"
      "PageLabelPrefix: A-\r\nPageLabelNumStyle: DecimalArabicNumerals\r\nPageLabelBegin\r\n"
      "PageLabelNewIndex: 1\r\nPageLabelStart: 1\r\nPageLabelNumStyle: "
      "UppercaseRomanNumerals\r\n";
  LayOut(dir.path(), Site(5, {}, {}, data) +
                         Nodes{File("templates/page.html", "[%%LABEL%%] %%PAGE1%%\n"),
                               File("templates/index.html", "[%%LABEL%%] %%PAGELABELS%%\n")});
  const Outcome run = run_daverova(dir.path(), {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const char* const labels[] = {"I", "II", "III", "A-1", "A-2"};
  for (int page = 1; page <= 5; ++page) {
    EXPECT_EQ(read_file(dir.path() / ("pg_000" + std::to_string(page) + ".html")),
              "[" + std::string(labels[page - 1]) + "] Page " + std::to_string(page) + "\n\n");
  }
  EXPECT_EQ(read_file(dir.path() / "index.html"), "[] 5 1:R:1: 4:D:1:A%2D\n\n");
}

}  // namespace
}  // namespace daverova_test
