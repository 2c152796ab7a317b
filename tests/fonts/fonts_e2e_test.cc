// daverova-burst on PDFs whose fonts come from real producers (tests/fonts/make-fixtures),
// run as a program in fresh folders: each page file renders like the page of the original
// (pdftoppm -r 72 -gray, at most 0.1 % of the pixels differing), its text extracts the same
// (pdftotext), the fonts it can cut make it smaller than the page `qpdf --split-pages`
// writes, and what it cannot cut is kept whole and counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "burst_tools.h"
#include "support/temp_dir.h"

namespace daverova_test {
namespace {
namespace fs = std::filesystem;

fs::path font_fixture(const std::string& name) { return fs::path(DAVEROVA_FONT_FIXTURES) / name; }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool poppler_missing() {
  return std::string(PDFTOPPM_PROGRAM).find("NOTFOUND") != std::string::npos ||
         std::string(PDFTOTEXT_PROGRAM).find("NOTFOUND") != std::string::npos;
}

// The gray pixels of page `page` of `pdf` (0: its only page) at 72 dpi, with the size.
struct Image {
  int width = 0;
  int height = 0;
  std::string pixels;
};

Image render(const fs::path& pdf, int page, const fs::path& dir) {
  std::vector<std::string> argv{PDFTOPPM_PROGRAM, "-r", "72", "-gray", "-singlefile"};
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  const fs::path out = dir / ("r" + std::to_string(page) + pdf.stem().string());
  argv.insert(argv.end(), {pdf.string(), out.string()});
  const ToolRun run = run_tool(dir, argv);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string data = slurp(out.string() + ".pgm");
  std::istringstream header(data);
  std::string magic;
  int maxval = 0;
  Image image;
  header >> magic >> image.width >> image.height >> maxval;
  EXPECT_EQ(magic, "P5");
  const auto start = static_cast<size_t>(header.tellg()) + 1;
  image.pixels = data.substr(start);
  return image;
}

std::string text_of(const fs::path& pdf, int page, const fs::path& dir) {
  std::vector<std::string> argv{PDFTOTEXT_PROGRAM};
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {pdf.string(), "-"});
  const ToolRun run = run_tool(dir, argv);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// Share of the pixels that differ between page `page` of `original` and `page_file`.
double differing(const fs::path& original, int page, const fs::path& page_file,
                 const fs::path& dir) {
  const Image a = render(original, page, dir);
  const Image b = render(page_file, 0, dir);
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 1.0;
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return static_cast<double>(count) / static_cast<double>(std::max<size_t>(1, a.pixels.size()));
}

uintmax_t total_size(const fs::path& dir, const std::string& prefix) {
  uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".pdf")
      total += entry.file_size();
  }
  return total;
}

struct Producer {
  const char* fixture;
  int pages;
  double ratio;            // at most the bytes of the page files against qpdf's split ones
  const char* stdout_end;  // how the summary line ends
  const char* warning;     // a line standard error holds, or ""
};

const Producer kProducers[] = {
    // pdfTeX embeds the Type 1 glyphs of the whole document: each page keeps its own, as
    // CFF (cut as Type 1, they came to 0.86 of qpdf's bytes).
    {"type1.pdf", 3, 0.35, "to out\n", ""},
    // groff embeds its fonts whole.
    {"groff.pdf", 2, 0.1, "to out\n", ""},
    {"type3.pdf", 2, 0, "to out\n", ""},
    // Text in a form XObject, in fonts of the form's own resources: one page, smaller only
    // a little, yet every glyph of the figure must stay.
    {"form.pdf", 1, 0.4, "to out\n", ""},
    // Ghostscript embeds the glyphs of the whole document, as CFF.
    {"cff.pdf", 2, 0.95, "to out\n", ""},
    // LuaTeX embeds the glyphs of the whole document, as CID-keyed CFF.
    {"cidcff.pdf", 2, 0.9, "to out\n", ""},
    // The same font with its encoding as an embedded CMap, read for the CIDs it selects.
    {"cidcff-cmap.pdf", 2, 0.95, "to out\n", ""},
    // Text in a tiling pattern's cell, in the font of the page's text: the pattern's glyphs
    // stay in the page's cut of it.
    {"pattern.pdf", 2, 0.95, "to out\n", ""},
    // LibreOffice and Chromium embed the glyphs of the whole document.
    {"truetype.pdf", 2, 0.85, "to out\n", ""},
    {"cid.pdf", 2, 0.85, "to out\n", ""},
    {"damaged-type1.pdf", 3, 0, "to out; 3 font(s) kept whole\n",
     "Warning: The font program of USVRGE+CMR10 on page 1 cannot be cut"},
    // A glyph procedure that cannot be read: that program is cut as Type 1, the others
    // become CFF.
    {"damaged-charstring.pdf", 3, 0.5, "to out\n",
     "Warning: The font program of USVRGE+CMR10 on page 1 cannot be converted to CFF (an "
     "unknown charstring operator in glyph a); it is kept as Type 1.\n"},
};

// The fixture's name, for the test's name in the listings.
void PrintTo(const Producer& producer, std::ostream* out) { *out << producer.fixture; }

class FontsCut : public ::testing::TestWithParam<Producer> {};

TEST_P(FontsCut, PagesLookAndReadTheSame) {
  if (poppler_missing()) {
    if (std::getenv("CI") != nullptr) FAIL() << "pdftoppm and pdftotext are needed";
    GTEST_SKIP() << "poppler-utils are not installed";
  }
  const Producer& producer = GetParam();
  TempDir dir;
  const fs::path original = font_fixture(producer.fixture);
  const ToolRun run = run_burst(dir.path(), {original.string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string summary = "Wrote " + std::to_string(producer.pages) +
                              " page files and doc_data.txt " + producer.stdout_end;
  EXPECT_EQ(run.out, summary);
  if (*producer.warning != '\0') {
    EXPECT_NE(run.err.find(producer.warning), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.err.find("font"), std::string::npos) << run.err;
  }
  for (int page = 1; page <= producer.pages; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "pg_%04d.pdf", page);
    const fs::path file = dir.path() / "out" / name;
    EXPECT_LE(differing(original, page, file, dir.path()), 0.001) << name;
    EXPECT_EQ(text_of(original, page, dir.path()), text_of(file, 0, dir.path())) << name;
  }
  const ToolRun split = run_tool(dir.path(), {QPDF_PROGRAM, "--split-pages", original.string(),
                                              (dir.path() / "q.pdf").string()});
  ASSERT_EQ(split.status, 0) << split.err;
  const uintmax_t ours = total_size(dir.path() / "out", "pg_");
  const uintmax_t theirs = total_size(dir.path(), "q-");
  if (producer.ratio > 0) {
    EXPECT_LE(static_cast<double>(ours), producer.ratio * static_cast<double>(theirs))
        << ours << " bytes against " << theirs;
  }
}

INSTANTIATE_TEST_SUITE_P(Producers, FontsCut, ::testing::ValuesIn(kProducers),
                         [](const ::testing::TestParamInfo<Producer>& info) {
                           std::string name = info.param.fixture;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// The glyph procedures of a Type 3 font that a page does not show are left out.
TEST(FontsCut, Type3FontKeepsTheProceduresOfItsPage) {
  TempDir dir;
  const ToolRun run = run_burst(dir.path(), {font_fixture("type3.pdf").string(), "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto procs = [](const fs::path& pdf) {
    QPDF document;
    document.processFile(pdf.string().c_str());
    std::set<std::string> names;
    for (QPDFObjectHandle object : document.getAllObjects()) {
      if (object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type3")) {
        for (const std::string& key : object.getKey("/CharProcs").getKeys()) names.insert(key);
      }
    }
    return names;
  };
  const std::set<std::string> all = procs(font_fixture("type3.pdf"));
  const std::set<std::string> second = procs(dir.path() / "out" / "pg_0002.pdf");
  // pdfTeX names each procedure by its code: the codes of "Another page: xyz." and of the
  // page number.
  std::set<std::string> shown;
  for (const char c : std::string("Another page: xyz.2")) {
    if (c != ' ') shown.insert("/a" + std::to_string(static_cast<int>(c)));
  }
  EXPECT_EQ(second, shown);
  EXPECT_GT(all.size(), shown.size());
}

// The glyph names a font descriptor's /CharSet lists.
std::set<std::string> charset(QPDFObjectHandle descriptor) {
  std::set<std::string> out;
  const std::string list = descriptor.getKey("/CharSet").getUTF8Value();
  for (size_t at = list.find('/'); at != std::string::npos;) {
    const size_t next = list.find('/', at + 1);
    out.insert(list.substr(at + 1, next == std::string::npos ? next : next - at - 1));
    at = next;
  }
  return out;
}

// pdfTeX's Type 1 programs become bare CFF programs (/FontFile3 /Type1C) whose descriptor
// lists the glyphs of the page, fewer than the original's; one that cannot be converted
// stays a Type 1 program.
TEST(FontsCut, Type1ProgramsBecomeCffListingTheirGlyphs) {
  struct Case {
    const char* fixture;
    const char* type1;  // the font that stays Type 1 on page 1, or ""
  };
  for (const Case& c : {Case{"type1.pdf", ""}, Case{"damaged-charstring.pdf", "+CMR10"}}) {
    TempDir dir;
    const fs::path original = font_fixture(c.fixture);
    ASSERT_EQ(run_burst(dir.path(), {original.string(), "out"}).status, 0) << c.fixture;
    QPDF whole;
    whole.processFile(original.string().c_str());
    std::map<std::string, std::set<std::string>> whole_charsets;
    for (QPDFObjectHandle& object : whole.getAllObjects()) {
      if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/FontDescriptor")) {
        whole_charsets[object.getKey("/FontName").getName()] = charset(object);
      }
    }
    QPDF page;
    page.processFile((dir.path() / "out" / "pg_0001.pdf").string().c_str());
    int cff = 0;
    int fewer = 0;
    for (QPDFObjectHandle& object : page.getAllObjects()) {
      if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
        continue;
      const std::string name = object.getKey("/FontName").getName();
      if (*c.type1 != '\0' && name.find(c.type1) != std::string::npos) {
        EXPECT_TRUE(object.getKey("/FontFile").isStream()) << c.fixture << " " << name;
        EXPECT_FALSE(object.hasKey("/FontFile3")) << c.fixture << " " << name;
        continue;
      }
      EXPECT_FALSE(object.hasKey("/FontFile")) << c.fixture << " " << name;
      QPDFObjectHandle program = object.getKey("/FontFile3");
      ASSERT_TRUE(program.isStream()) << c.fixture << " " << name;
      EXPECT_TRUE(program.getDict().getKey("/Subtype").isNameAndEquals("/Type1C")) << name;
      EXPECT_FALSE(program.getDict().hasKey("/Length1")) << name;
      const std::set<std::string> listed = charset(object);
      const std::set<std::string>& before = whole_charsets[name];
      EXPECT_TRUE(std::includes(before.begin(), before.end(), listed.begin(), listed.end()))
          << name;
      fewer += listed.size() < before.size() ? 1 : 0;
      ++cff;
    }
    EXPECT_GE(cff, 5) << c.fixture;
    EXPECT_GE(fewer, 1) << c.fixture;
  }
}

// The same page files on one thread and on four.
TEST(FontsCut, SameFilesOnAnyThreadCount) {
  TempDir dir;
  const std::string input = font_fixture("type1.pdf").string();
  ASSERT_EQ(run_burst(dir.path(), {"--jobs", "1", input, "one"}).status, 0);
  ASSERT_EQ(run_burst(dir.path(), {"--jobs", "4", input, "four"}).status, 0);
  for (const char* name : {"pg_0001.pdf", "pg_0002.pdf", "pg_0003.pdf"}) {
    EXPECT_EQ(slurp(dir.path() / "one" / name), slurp(dir.path() / "four" / name)) << name;
  }
}

}  // namespace
}  // namespace daverova_test
