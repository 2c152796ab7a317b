// The output plan and the whole run on files held in memory: which template fills which
// output, in what order, one file at a time, and how each failure is reported.
#include "driver/output_plan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "support/memory_disk.h"
#include "support/plan.h"

namespace daverova_test {
namespace {

using daverova::Console;
using daverova::RunContext;
using daverova::SettingsMap;

// A disk holding `nodes`; links and pipes have no meaning here.
MemoryDisk DiskOf(const Nodes& nodes) {
  MemoryDisk disk;
  for (const Node& node : nodes) {
    if (node.kind == Kind::kDir) {
      disk.put_directory(node.path);
    } else {
      disk.put(node.path, node.content);
    }
  }
  return disk;
}

// The result of one RunPlan. out and err hold the full text of the two streams, so a message sent
// to the wrong one fails a comparison.
struct Planned {
  bool ok = false;
  std::string out, err;
};

// Counts the pages and writes the page files and the index set, as the run sequence does.
Planned RunPlan(MemoryDisk& disk, const SettingsMap& settings = {}) {
  std::ostringstream out, err;
  RunContext context(disk, Console{out, err});
  Planned planned;
  // The count comes first because generate_page_files needs the number. The && chain stops at the
  // first failure: with no pages neither generator runs, and a failed page file keeps the index
  // set from being started.
  const int pages = daverova::count_pdf_pages(context);
  planned.ok = pages > 0 && daverova::generate_page_files(pages, settings, context) &&
               daverova::generate_index_files(settings, context);
  planned.out = out.str();
  planned.err = err.str();
  return planned;
}

TEST(OutputPlan, FillsEachOutputFromItsTemplateInOrderOneFileAtATime) {
  MemoryDisk disk = DiskOf(Site(3));
  const Planned planned = RunPlan(disk);
  ASSERT_TRUE(planned.ok);
  EXPECT_EQ(planned.out, Counted(3));
  EXPECT_EQ(planned.err, "");

  std::vector<std::string> expected;
  // One probe more than there are pages: the count goes up from page 1 until a page file is
  // missing, so with three pages pg_0004.pdf is asked for too.
  for (int page = 1; page <= 4; ++page) expected.push_back("probe " + PageName(page) + ".pdf");
  for (const Step& step : Plan(3)) {
    const std::string ext = step.stem == "script.include" ? "" : ".html";
    expected.push_back("read templates/" + step.stem + ext);
    expected.push_back("write " + OutputName(step));
    expected.push_back("close " + OutputName(step));
  }
  EXPECT_EQ(disk.log(), expected);
  EXPECT_EQ(disk.most_open(), 1);
  for (const Node& output : Outputs(Plan(3))) {
    // file gives null for a path that holds no file, so the test has to stop here before the
    // dereference below.
    ASSERT_NE(disk.file(output.path), nullptr) << output.path;
    EXPECT_EQ(*disk.file(output.path), output.content) << output.path;
  }
}

TEST(OutputPlan, PhpTemplatesAreTriedSecondAndGivePhpOutputs) {
  // Site is given these stems for .php templates. For page, a directory takes the .html name, so
  // the search has to go on to page.php.
  const std::set<std::string> php = {"page.toc", "index", "script.include"};
  MemoryDisk disk = DiskOf(Site(1, {}, php) + Nodes{Dir("templates/page.html"),
                                                    File("templates/page.php", "php %%THIS%%\n")});
  ASSERT_TRUE(RunPlan(disk).ok);
  EXPECT_EQ(*disk.file("pg_0001.toc.php"), OutputText("page.toc", 1, 1));
  EXPECT_EQ(*disk.file("pg_0001.php"), "php pg_0001\n\n") << "a directory counts as missing";
  EXPECT_EQ(*disk.file("index.php"), OutputText("index", 0, 0));
  EXPECT_EQ(*disk.file("script.include"), OutputText("script.include", 0, 0));
  EXPECT_EQ(disk.file("script.include.php"), nullptr);
}

// Failures in the page files go to err. In the index set, a template or output that cannot be
// opened is reported on out, after the page count, while a failed write goes to err. The expected
// texts pin this split.
TEST(OutputPlan, EachFailureIsReportedOnItsStreamAndEndsThePlan) {
  struct Case {
    const char* name;
    Nodes layout;
    std::string out, err;
    // In the rows with pages this is also the index in Plan(2) of the failing step: pg_0002.html
    // has 6, so outputs 0 to 5 are complete before it.
    int written;          // outputs of the plan written before the failure
    std::string failing;  // the output whose writes fail, if any
  } cases[] = {
      {"no page file", Site(0), "", "Error: No PDF pages found.\n", 0, ""},
      {"page template missing", Site(2, {"page.toc.side"}), Counted(2),
       "Error: Unable to template: templates/page.toc.side.html\n", 2, ""},
      {"index template missing", Site(2, {"toc.logo"}),
       Counted(2) + "Error: Unable to open template: templates/toc.logo.php\n", "", 17, ""},
      {"page output is a directory", Site(2) + Nodes{Dir("pg_0002.html")}, Counted(2),
       "Error: Unable to open output file: pg_0002.html\n", 6, ""},
      {"index output is a directory", Site(2) + Nodes{Dir("script.include")},
       Counted(2) + "Error: Unable to open output file: script.include\n", "", 18, ""},
      {"page output cannot be written", Site(2), Counted(2),
       "Error: Unable to write output file: pg_0001.toc.side.html\n", 2, "pg_0001.toc.side.html"},
      {"index output cannot be written", Site(2), Counted(2),
       "Error: Unable to write output file: index.html\n", 12, "index.html"},
  };
  for (const Case& c : cases) {
    MemoryDisk disk = DiskOf(c.layout);
    // Set before the run, so that the output opens and then fails on writing, which gives another
    // message than a file that does not open.
    if (!c.failing.empty()) disk.entry(c.failing).writes_fail = true;
    const Planned planned = RunPlan(disk);
    EXPECT_FALSE(planned.ok) << c.name;
    EXPECT_EQ(planned.out, c.out) << c.name;
    EXPECT_EQ(planned.err, c.err) << c.name;
    const std::vector<Step> steps = Plan(2);
    for (size_t i = 0; i < steps.size(); ++i) {
      const std::string name = OutputName(steps[i]);
      const bool expected = static_cast<int>(i) < c.written;
      // The output that failed may have an entry without its full text, so it counts as not
      // written whatever the disk holds under its name.
      EXPECT_EQ(disk.file(name) != nullptr && name != c.failing, expected)
          << c.name << ": " << name;
    }
  }
}

TEST(Run, AWholeRunInMemory) {
  // The page template uses one value from each source: the title from the document information,
  // color1 from the command line and the PDF name from the first argument.
  MemoryDisk disk =
      DiskOf(Site(1, {}, {}, "InfoBegin\nInfoKey: Title\nInfoValue: Guide\n") +
             Nodes{File("templates/page.html", "%%TITLE1%% %%COLOR1%% %%FULLPDFFN%%\n")});
  const char* argv[] = {"daverova", "whole.pdf", "-color1", "teal"};
  std::ostringstream out, err;
  EXPECT_EQ(daverova::run(4, argv, disk, out, err), 0);
  // The settings are listed in key order whatever their source. esctitle is given by neither
  // source but derived from title.
  EXPECT_EQ(out.str(), kBanner +
                           Listing({{"color1", "teal"},
                                    {"esctitle", "Guide"},
                                    {"fullpdffn", "whole.pdf"},
                                    {"title", "Guide"}}) +
                           Counted(1));
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(*disk.file("pg_0001.html"), "Guide teal whole.pdf\n\n");
  EXPECT_EQ(*disk.file("toc.html"), OutputText("toc", 0, 0));
}

}  // namespace
}  // namespace daverova_test
