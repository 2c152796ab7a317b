// The table of contents keeps the build of the previous call and hands it out again when
// the data file holds the same bytes; these tests change the file between calls in the ways
// that a slice-by-slice comparison could miss.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/toc.h"
#include "settings/burst_reader.h"

namespace daverova {
namespace {

namespace fs = std::filesystem;

class TocReuse : public testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name keep tests that run side by side out of each other's files.
    dir_ =
        fs::temp_directory_path() / ("daverova-toc-reuse-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "doc_data.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  struct Built {
    std::string text;
    std::string err;
  };

  // The text starts as a marker, so that a call which leaves it alone can be told from one that
  // clears it.
  Built call(std::string_view prefix = "toc.side.", std::string_view target = "side") {
    Built built{"[before]", ""};
    std::ostringstream err;
    build_toc_html(built.text, path_, prefix, target, err);
    built.err = err.str();
    return built;
  }

  // What a build from scratch gives for `bytes`.
  static Built fresh(std::string bytes, std::string_view prefix = "toc.side.",
                     std::string_view target = "side") {
    Built built{"[before]", ""};
    std::ostringstream err;
    // Folded in the function's own copy, so the caller's bytes keep their carriage returns for
    // writing to the file.
    fold_crlf(bytes);
    build_toc_from_bytes(built.text, bytes, prefix, target, err);
    built.err = err.str();
    return built;
  }

  fs::path dir_;
  std::string path_;
};

std::string record(const std::string& title, int level, int page) {
  return "BookmarkBegin\nBookmarkTitle: " + title + "\nBookmarkLevel: " + std::to_string(level) +
         "\nBookmarkPageNumber: " + std::to_string(page) + "\n";
}

// A data file of several slices of the reader: bookmarks at the start, then page-media
// groups, then one more bookmark at the very end.
std::string big_file(const std::string& last_title) {
  std::string bytes = "InfoKey: Title\nInfoValue: Big\nNumberOfPages: 9000\n";
  bytes += record("First", 1, 1) + record("Second", 2, 2);
  for (int page = 1; page <= 9000; ++page) {
    bytes += "PageMediaBegin\nPageMediaNumber: " + std::to_string(page) +
             "\nPageMediaRotation: 0\nPageMediaRect: 0 0 612 792\n";
  }
  return bytes + record(last_title, 1, 9000);
}

TEST_F(TocReuse, EveryCallShowsTheBytesItRead) {
  const std::string big = big_file("Last");
  // The 9000 page groups make about 764,000 bytes, so the cuts at 65,536, 100,000 and 131,072
  // bytes below fall among these groups, well past the two opening bookmarks and far before the
  // last one.
  ASSERT_GT(big.size(), 300'000u);
  std::string changed_first = big;
  changed_first[big.find("First")] = 'f';
  std::string changed_middle = big;
  // Both texts are 21 characters long, so the file keeps its size and every other byte its place.
  changed_middle.replace(big.find("PageMediaNumber: 4500"), 21, "BookmarkTitle: Middle");
  std::string changed_last = big;
  changed_last[big.size() - 30] = 'l';  // in the title of the last bookmark

  struct Step {
    const char* what;
    std::string bytes;
  };
  // The order matters, since each step is read with the build of the step before still kept. Going
  // from One to Two, for example, changes the title but not the size, and the step after the
  // carriage returns has other bytes in the file but the same text once folded.
  const std::vector<Step> steps = {
      {"small file", record("One", 1, 1)},
      {"same small file again", record("One", 1, 1)},
      {"one byte changed, same size", record("Two", 1, 1)},
      {"big file", big},
      {"big file again", big},
      {"first slice changed", changed_first},
      {"back to the big file", big},
      {"middle slice changed", changed_middle},
      {"last slice changed", changed_last},
      {"one byte longer", changed_last + "\n"},
      {"one byte shorter", changed_last},
      {"cut in the middle of a slice", changed_last.substr(0, 100'000)},
      {"cut on a slice boundary", changed_last.substr(0, 65'536)},
      {"two slices exactly", changed_last.substr(0, 131'072)},
      {"empty", ""},
      {"empty again", ""},
      {"line ends with carriage returns",
       "BookmarkTitle: CR\r\nBookmarkLevel: 2\r\n"
       "BookmarkPageNumber: 3\r\n"},
      {"the same without them", "BookmarkTitle: CR\nBookmarkLevel: 2\nBookmarkPageNumber: 3\n"},
      {"big file at last", big},
  };
  for (const Step& step : steps) {
    write(step.bytes);
    const Built expected = fresh(step.bytes);
    // The first call meets the file just written, the second finds it untouched; both must match a
    // build that never saw the file.
    for (int round = 0; round < 2; ++round) {
      const Built got = call();
      EXPECT_EQ(got.text, expected.text) << step.what << ", call " << round + 1;
      EXPECT_EQ(got.err, expected.err) << step.what << ", call " << round + 1;
    }
  }
}

TEST_F(TocReuse, LinkStylesOfOneFileAreBuiltEachFromTheSameBookmarks) {
  // The titles hold characters that HTML reserves, and page 12345 is wider than the four digits
  // that page 4 is padded to.
  const std::string bytes = record("A & B", 1, 4) + record("<C>", 3, 12345);
  write(bytes);
  struct Style {
    const char* prefix;
    const char* target;
  };
  // The file stays the same while the style changes from each call to the next, and two styles
  // come back after another one, so a text kept for one style must not be handed out for a
  // different one.
  const Style styles[] = {
      {"toc.side.", "side"}, {"", "_top"}, {"toc.", "_top"}, {"", "_top"}, {"toc.side.", "side"},
  };
  for (const Style& style : styles) {
    const Built got = call(style.prefix, style.target);
    const Built expected = fresh(bytes, style.prefix, style.target);
    EXPECT_EQ(got.text, expected.text) << style.prefix << " " << style.target;
    // For the first style this looks for pg_0004.toc.side.html" target="side". It checks the link
    // itself, which the comparison with fresh() could not do if both builds shared a mistake.
    EXPECT_NE(got.text.find(std::string("pg_0004.") + style.prefix + "html\" target=\"" +
                            style.target + "\""),
              std::string::npos)
        << style.prefix << " " << style.target;
  }
}

TEST_F(TocReuse, MessagesOfADefectiveFileComeAgainAtEveryCall) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Each file opens with a good bookmark, so the text expected next to the message is the one a
  // build leaves when it meets the defect after a sound record.
  const Case cases[] = {
      {"no level tag", record("Good", 1, 1) + "BookmarkTitle: Bad\nBookmarkPage: 2\n",
       "Error: Unexpected matter in burst data file; expected bookmark level.\n"},
      {"level not a number", record("Good", 1, 1) + "BookmarkTitle: Bad\nBookmarkLevel: x\n",
       "Error: Unexpected end of burst data file.\n"},
      {"no page-number tag", record("Good", 2, 1) + "BookmarkTitle: Bad\nBookmarkLevel: 1\n",
       "Error: Unexpected matter in burst data file; expected bookmark page number.\n"},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    const Built expected = fresh(c.bytes);
    // Pins the message of a build from scratch first, so that a failure in the rounds below points
    // to the repeated calls.
    ASSERT_EQ(expected.err, c.message) << c.what;
    // call() collects messages in a new stream each time, so a message given only when the file
    // was first parsed would be missing from the later rounds.
    for (int round = 0; round < 3; ++round) {
      const Built got = call();
      EXPECT_EQ(got.err, c.message) << c.what << ", call " << round + 1;
      EXPECT_EQ(got.text, expected.text) << c.what << ", call " << round + 1;
    }
  }
}

TEST_F(TocReuse, AFileThatCannotBeReadGivesNothingAndIsReadAgainLater) {
  const std::string bytes = record("Kept", 1, 2);
  write(bytes);
  const Built first = call();
  fs::remove(path_);
  const Built missing = call();
  EXPECT_EQ(missing.text, "[before]");
  EXPECT_EQ(missing.err, "Error: unable to open burst data file: " + path_ + "\n");
  // A directory under the same name can exist and even be opened on some systems, yet holds no
  // bytes to read; it must give the same message as a missing file.
  fs::create_directory(path_);
  const Built directory = call();
  EXPECT_EQ(directory.text, "[before]");
  EXPECT_EQ(directory.err, missing.err);
  fs::remove(path_);
  // The same bytes as at the start, now after two failed calls: neither the failures nor their
  // message may linger.
  write(bytes);
  const Built again = call();
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(again.err, "");
}

TEST(AlignedBuffer, ReadsWholeFilesOfAnySizeIntoPageAlignedMemory) {
  const fs::path path =
      fs::temp_directory_path() / ("daverova-aligned-" + std::to_string(getpid()) + ".txt");
  AlignedBuffer buffer;
  // The sizes lie on both sides of a 4096-byte page and grow to a million; the 10 at the end shows
  // that a smaller file leaves nothing of the larger one in the view.
  for (const size_t size : {0u, 1u, 4095u, 4096u, 70'000u, 1'000'000u, 10u}) {
    std::string bytes(size, 'a');
    // The letters run a, h, o, v, c and repeat every 26 bytes. As 4096 is not a multiple of 26, a
    // block put one page off would show.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(read_whole_file(path.string(), buffer)) << size;
    EXPECT_EQ(buffer.view(), bytes) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, 0u) << size;
  }
  fs::remove(path);
  EXPECT_FALSE(read_whole_file(path.string(), buffer));
  EXPECT_FALSE(read_whole_file(fs::temp_directory_path().string(), buffer));

  AlignedBuffer folded;
  // Room has to be reserved before the copy, which writes straight through data(); set_size then
  // says how many of those bytes count.
  folded.reserve(16);
  const std::string crlf = "a\r\nb\r\r\nc\r";
  std::copy(crlf.begin(), crlf.end(), folded.data());
  folded.set_size(crlf.size());
  folded.fold_crlf();
  // Only a carriage return directly before a line feed goes: of the two after b the first stays,
  // and so does the one at the very end.
  EXPECT_EQ(folded.view(), "a\nb\r\nc\r");
}

}  // namespace
}  // namespace daverova
