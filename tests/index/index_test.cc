// The search index of daverova-index without the PDF library: the word splitting and folding
// against the shared table of cases, the index files of a small document with known pages,
// and whole runs on files in memory with an extractor of the tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/utf8.h"
#include "index/extract.h"
#include "index/index_writer.h"
#include "index/run_index.h"
#include "index/words.h"
#include "support/files.h"
#include "support/memory_disk.h"

namespace daverova {
namespace {

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// \u{HEX} in the table stands for that code point.
std::string unescape(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = text.find("\\u{", pos);
    const size_t close = at == std::string::npos ? at : text.find('}', at);
    if (close == std::string::npos) break;
    out.append(text, pos, at - pos);
    append_utf8(
        out, static_cast<uint32_t>(std::stoul(text.substr(at + 3, close - at - 3), nullptr, 16)));
    pos = close + 1;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

TEST(FoldCasesTest, EveryCaseOfTheSharedTable) {
  const std::vector<daverova_test::TableCase> cases =
      daverova_test::read_case_table(DAVEROVA_FOLD_CASES);
  for (const daverova_test::TableCase& row : cases) {
    ASSERT_EQ(row.columns.size(), 2U) << "fold_cases.tsv:" << row.line << " has not two columns";
    EXPECT_EQ(join(words_of(unescape(row.columns[0]), FoldTable::builtin())), row.columns[1])
        << "fold_cases.tsv:" << row.line << ": " << row.columns[0];
  }
  EXPECT_GE(cases.size(), 20U);
}

TEST(TokenizeTest, TokensPointAtTheirBytes) {
  const std::string text =
      "Ca\xcc\x81"
      "fe\xcc\x81 \xc2\xab\xef\xac\x81sh\xc2\xbb \xff shell";
  std::vector<std::string> spans;
  for (const Token& t : tokenize(text, FoldTable::builtin())) {
    spans.push_back(text.substr(t.begin, t.end - t.begin) + "=" + t.word);
  }
  const std::vector<std::string> want = {
      "Ca\xcc\x81"
      "fe\xcc\x81=cafe",
      "\xef\xac\x81sh=fish", "shell=shell"};
  EXPECT_EQ(spans, want);
}

TEST(TokenizeTest, MalformedUtf8SplitsWords) {
  const struct {
    const char* text;
    const char* words;
  } kCases[] = {
      {"ab\xc3"
       "cd",
       "ab cd"},  // a lead byte without its continuation
      {"ab\xc0\xaf"
       "cd",
       "ab cd"},  // an overlong '/'
      {"ab\xed\xa0\x80"
       "cd",
       "ab cd"},  // a surrogate
      {"ab\xf4\x90\x80\x80"
       "cd",
       "ab cd"},  // past U+10FFFF
      {"ab\x80"
       "cd",
       "ab cd"},         // a stray continuation byte
      {"\xe2\x82", ""},  // cut short at the end
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(join(words_of(c.text, FoldTable::builtin())), c.words);
  }
}

TEST(FoldTableTest, RefusesRulesItCannotRead) {
  const struct {
    const char* text;
    bool ok;
  } kCases[] = {
      {"00C0 map a\n", true},
      {"# only a comment\n\n", true},
      {"00C0..00C5 drop\n", true},
      {"00C0\n", false},
      {"00C0 wrap a\n", false},
      {"00C0 map\n", false},
      {"00C5..00C0 drop\n", false},
      {"0041 map b\n", false},  // ASCII keeps its own rules
      {"00C0..00C5 drop\n00C3 split\n", false},
      {"ZZZZ split\n", false},
      {"110000 split\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    FoldTable table;
    std::string err;
    EXPECT_EQ(table.parse(c.text, &err), c.ok) << err;
    EXPECT_EQ(err.empty(), c.ok);
  }
}

TEST(DecodeReferencesTest, TheReferencesOfBurstData) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"Rock Pools &amp; Shores", "Rock Pools & Shores"},
      {"caf&#233; &#x2014; &#X2014;", "caf\xc3\xa9 \xe2\x80\x94 \xe2\x80\x94"},
      {"&lt;2nd ed.&gt; &quot;q&quot; &apos;", "<2nd ed.> \"q\" '"},
      {"AT&T &nbsp; & &#; &#xZZ;", "AT&T &nbsp; & &#; &#xZZ;"},
      // Digits that name no character read as U+FFFD, as browsers show them.
      {"&#0; &#xD800; &#1114112; &#x110000; &#9999999;",
       "\xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd"},
      {"&amp;amp;", "&amp;"},
      {"trailing &", "trailing &"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(decode_references(c.in), c.out);
  }
}

TEST(IndexWriterTest, ShardKeys) {
  EXPECT_EQ(shard_key("tide"), "7469");
  EXPECT_EQ(shard_key("t"), "74");
  EXPECT_EQ(shard_key("\xcf\x83\xce\xbf\xcf\x86"), "cf83cebf");
  EXPECT_EQ(shard_key("\xf0\x9f\x90\x9a"
                      "x"
                      "y"),
            "f09f909a78");
}

TEST(IndexWriterTest, WhiteSpaceFolded) {
  EXPECT_EQ(fold_white_space("  a\n\nb\t c \r\n"), "a b c");
  EXPECT_EQ(fold_white_space("\n \t"), "");
}

TEST(IndexWriterTest, CoveringBookmarks) {
  // The last bookmark at the greatest page not after each page, as the contents mark it.
  const std::vector<IndexBookmark> marks = {{2, 1, "Two"},
                                            {2, 2, "Two again"},
                                            {5, 1, "Five"},
                                            {4, 1, "Four, listed late"},
                                            {0, 1, "Zero"}};
  EXPECT_EQ(covering_bookmarks(6, marks), (std::vector<int32_t>{-1, 1, 1, 3, 2, 2}));
  EXPECT_EQ(covering_bookmarks(2, {}), (std::vector<int32_t>{-1, -1}));
}

// The commonest words of the texts become one character of two bytes each, with their blank
// or without; every character of the codes' range gets U+0080 before it; every text comes
// back whole, whatever bytes it holds.
TEST(TextCodesTest, CommonWordsBecomeOneCharacterAndTextsComeBackWhole) {
  const TextCodes few({"the the the the x"});
  ASSERT_EQ(few.codes(), std::vector<std::string>{"the "}) << "four times saves a byte";
  EXPECT_EQ(few.encode("the the x"), "\xc2\x81\xc2\x81x");
  EXPECT_EQ(few.encode("the"), "the") << "without its blank, another word";
  EXPECT_EQ(few.encode("bathe the"), "bathe the") << "inside a word, none";
  EXPECT_EQ(few.encode("\xc3\xa9 \xc2\x80 \xdf\xbf \xe2\x82\xac"),
            "\xc2\x80\xc3\xa9 \xc2\x80\xc2\x80 \xc2\x80\xdf\xbf \xe2\x82\xac");
  EXPECT_EQ(TextCodes({"the the the x"}).codes(), std::vector<std::string>{})
      << "three times saves nothing";

  std::vector<std::string> book;
  for (int i = 0; i < 40; ++i) {
    book.push_back("The value of the argument x" + std::to_string(i) +
                   " is the value; values (see the value) \xce\xbc=\xc3\xa9 function");
  }
  const std::vector<std::string_view> views(book.begin(), book.end());
  const TextCodes codes(views);
  ASSERT_GE(codes.codes().size(), 4u);
  EXPECT_EQ(codes.codes()[0], "argument ") << "the most saved first: seven bytes, forty times";
  EXPECT_NE(std::find(codes.codes().begin(), codes.codes().end(), "function"), codes.codes().end())
      << "at the end of a text, without a blank";
  EXPECT_EQ(TextCodes(views).codes(), codes.codes()) << "the same texts, the same codes";
  size_t before = 0;
  size_t after = 0;
  for (const std::string& text : book) {
    before += text.size();
    after += codes.encode(text).size();
  }
  EXPECT_LT(after * 10, before * 7) << "less than seven tenths";
  const std::string cases[] = {
      "",
      "the",
      "the value",
      "values the the",
      "\xc2\x80the\xc2\x81 value",
      "a\xc3 the",
      "the\xe2\x82",
      "\xdf\xbf\xce\xbc \xf0\x9f\x8c\x8a value\x01 value",
      "value\xc2",
      std::string("the\0value ", 10),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(decode_text(codes.encode(text), codes.codes()), text) << text;
  }
  for (const std::string& text : book) {
    EXPECT_EQ(decode_text(codes.encode(text), codes.codes()), text);
  }
}

std::map<std::string, std::string> files_of(const std::vector<IndexFile>& files) {
  std::map<std::string, std::string> out;
  for (const IndexFile& f : files) out[f.name] = f.bytes;
  return out;
}

// A page read with `text`, not yet split into words.
PageText page_of(const std::string& text, bool read = true) {
  PageText page;
  page.read = read;
  page.text = text;
  return page;
}

TEST(IndexWriterTest, ASmallDocumentWithKnownPages) {
  std::vector<PageText> pages(4);
  pages[0] = page_of("Tide pools & tide");
  pages[1] = page_of("", false);  // could not be read
  pages[2] = page_of("");         // a scan
  pages[3] = page_of("Tidal \"pools\"\\ \xe2\x80\xa8 Tide");
  const std::vector<IndexBookmark> marks = {{1, 1, "Pools & tides"}, {4, 2, "Caf\xc3\xa9"}};
  const std::vector<IndexFile> list = build_index(pages, marks, FoldTable::builtin());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back().name, "search/meta.js") << "the description must come last";
  const std::map<std::string, std::string> files = files_of(list);

  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  const std::vector<std::string> want_names = {
      "search/codes.js",  "search/meta.js",      "search/p/6361.js",    "search/p/706f.js",
      "search/p/7469.js", "search/t/pg_0001.js", "search/t/pg_0003.js", "search/w/6361.js",
      "search/w/706f.js", "search/w/7469.js"};
  EXPECT_EQ(names, want_names);
  // "tide" twice on page 1 (places 0 and 2) and once on page 4 (place 2); "tidal" on page 4.
  // The title of the bookmark at page 1 stands one place after its text (places 4 and 5),
  // the one at page 4 likewise (place 4). The words file lists each word and its pages, the
  // places file their places in the same order. Texts two pages a file, an empty text for a
  // page without; they go out as JSON that is a script as well: quotes, backslashes and U+2028
  // escaped. No word is common enough here to get a code.
  const auto shard = [](const std::string& kind, const std::string& key, const std::string& body) {
    return "daverovaIndex({\"kind\":\"" + kind + "\",\"key\":\"" + key + "\",\"" + kind +
           "\":" + body + "});\n";
  };
  const auto texts = [](const std::string& first, const std::string& body) {
    return "daverovaIndex({\"kind\":\"text\",\"first\":" + first + ",\"texts\":" + body + "});\n";
  };
  const std::pair<const char*, std::string> expected[] = {
      {"search/w/7469.js", shard("words", "7469", R"(["tidal","I","tide","DAG","tides","C"])")},
      {"search/p/7469.js", shard("places", "7469", R"(["A","ACC","F"])")},
      {"search/w/706f.js", shard("words", "706f", R"(["pools","DAG"])")},
      {"search/p/706f.js", shard("places", "706f", R"(["BDB"])")},
      {"search/w/6361.js", shard("words", "6361", R"(["cafe","I"])")},
      {"search/p/6361.js", shard("places", "6361", R"(["E"])")},
      {"search/codes.js", "daverovaIndex({\"kind\":\"codes\",\"codes\":[]});\n"},
      {"search/t/pg_0001.js", texts("1", R"(["Tide pools & tide",""])")},
      {"search/t/pg_0003.js", texts("3", R"(["","Tidal \"pools\"\\ \u2028 Tide"])")},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(files.at(name), text) << name;
  const std::string& meta = files.at("search/meta.js");
  EXPECT_EQ(meta.rfind("daverovaIndex({\"kind\":\"meta\",\"version\":4,\"pages\":4,\"chunk\":2,"
                       "\"keys\":[\"6361\",\"706f\",\"7469\"],"
                       "\"marks\":[[1,1,\"Pools & tides\"],[4,2,\"Caf\xc3\xa9\"]],"
                       "\"unread\":[2],\"fold\":\"# Folding table",
                       0),
            0u)
      << meta.substr(0, 300);
  EXPECT_EQ(meta.substr(meta.size() - 5), "\"});\n");
}

// The same pages give the same bytes however their words were gathered: at once, or in parts
// on threads of their own. Each shard holds its words in byte order, under a key of its own.
TEST(IndexWriterTest, SameInputSameBytes) {
  std::vector<PageText> pages;
  for (int i = 0; i < 50; ++i) {
    pages.push_back(
        page_of("word" + std::to_string(i % 7) + " common caf\xc3\xa9 " + std::to_string(i)));
  }
  const auto a = build_index(pages, {}, FoldTable::builtin());
  const auto b = build_index(pages, {}, FoldTable::builtin());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].bytes, b[i].bytes) << a[i].name;
  }
  // The shards and the description, as build_index gives them after the text files.
  std::map<std::string, std::string> whole;
  for (const IndexFile& file : a) {
    if (file.name.rfind("search/t/", 0) != 0 && file.name != "search/codes.js") {
      whole[file.name] = file.bytes;
    }
  }
  for (const unsigned parts : {1u, 2u, 7u}) {
    SCOPED_TRACE("parts " + std::to_string(parts));
    IndexBuilder builder(parts);
    for (size_t i = 0; i < pages.size(); ++i) {
      builder.add_page(static_cast<uint32_t>(i + 1), words_of(pages[i].text, FoldTable::builtin()),
                       {});
    }
    const std::vector<IndexFile> files =
        builder.finish(std::vector<bool>(pages.size(), true), {}, 3);
    EXPECT_EQ(files.size(), whole.size()) << "a file of each name";
    EXPECT_TRUE(files_of(files) == whole);
  }
  size_t shards = 0;
  for (const auto& [name, bytes] : whole) {
    if (name.rfind("search/w/", 0) != 0) continue;
    ++shards;
    // The words stand as "word","pages" in the file's "words" list.
    const size_t start = bytes.find("\"words\":[");
    ASSERT_NE(start, std::string::npos) << name;
    const std::string object = bytes.substr(start + 9);
    // Each pair is "word","pages", the pairs separated by commas, the list closed by ']'.
    std::vector<std::string> words;
    for (size_t at = 0; at < object.size() && object[at] == '"';) {
      const size_t word_end = object.find("\",\"", at + 1);
      const size_t value_end =
          word_end == std::string::npos ? std::string::npos : object.find('"', word_end + 3);
      ASSERT_NE(value_end, std::string::npos) << name;
      words.push_back(object.substr(at + 1, word_end - at - 1));
      at = object[value_end + 1] == ',' ? value_end + 2 : object.size();
    }
    ASSERT_FALSE(words.empty()) << name;
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end())) << name << ": " << join(words);
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end()) << name;
  }
  EXPECT_GE(shards, 3u);
}

TEST(IndexWriterTest, InvalidUtf8InATitleBecomesAReplacementCharacter) {
  const auto files = files_of(build_index({page_of("x")},
                                          {{1, 1,
                                            "a\xff"
                                            "b"}},
                                          FoldTable::builtin()));
  EXPECT_NE(files.at("search/meta.js").find("[1,1,\"a\\ufffdb\"]"), std::string::npos);
}

// An extractor that reads the fake page files of these tests: "TEXT:" and the text, "EMPTY",
// "LOCKED"; anything else is damaged.
Extracted fake_extract(const std::string& bytes) {
  Extracted e;
  if (bytes.empty()) {
    e.status = ExtractStatus::kEmpty;
  } else if (bytes.rfind("TEXT:", 0) == 0) {
    e.status = ExtractStatus::kText;
    e.text = bytes.substr(5);
  } else if (bytes == "LOCKED") {
    e.status = ExtractStatus::kEncrypted;
  }
  return e;
}

struct MemoryRun {
  daverova_test::MemoryDisk disk;
  std::vector<std::string> folders;
  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> removed;
  bool folders_fail = false;
  // With `early`, the files go through write_new and make_new as in the program: the names
  // made early, those written, and the file whose making fails with `make_error`.
  bool early = false;
  std::mutex early_mutex;
  std::set<std::string> made;
  std::set<std::string> written;
  std::string make_fails;
  int make_error = ENOSPC;

  int run(std::vector<const char*> args) {
    args.insert(args.begin(), "daverova-index");
    IndexEnvironment env{disk, fake_extract,
                         [this](const std::string& name) {
                           folders.push_back(name);
                           return folders_fail ? EACCES : 0;
                         },
                         out, err};
    // The folders are the names' prefixes: search/g-1/w/a.js stands in search/g-1/w.
    env.list_folder = [this](const std::string& folder) {
      std::set<std::string> names;
      const std::string head = folder + "/";
      for (const auto& e : disk.entries()) {
        if (e.first.rfind(head, 0) == 0)
          names.insert(e.first.substr(head.size(), e.first.find('/', head.size()) - head.size()));
      }
      return std::vector<std::string>(names.begin(), names.end());
    };
    env.remove_tree = [this](const std::string& name) {
      std::vector<std::string> gone;
      for (const auto& e : disk.entries()) {
        if (e.first == name || e.first.rfind(name + "/", 0) == 0) gone.push_back(e.first);
      }
      for (const std::string& g : gone) disk.remove(g);
      removed.push_back(name);
      return true;
    };
    if (early) {
      env.make_new = [this](const std::string& name) {
        const std::lock_guard<std::mutex> lock(early_mutex);
        if (name == make_fails) return make_error;
        if (!made.insert(name).second || disk.file(name) != nullptr) return EEXIST;
        disk.put(name, "");
        return 0;
      };
      env.write_new = [this](const std::string& name, std::string_view bytes) {
        const std::lock_guard<std::mutex> lock(early_mutex);
        if (!written.insert(name).second) return EEXIST;
        disk.put(name, std::string(bytes));
        return 0;
      };
    }
    env.processors = 3;
    return run_index(static_cast<int>(args.size()), args.data(), env);
  }
};

TEST(RunIndexTest, BadPagesAreNamedAndTheOthersIndexed) {
  MemoryRun r;
  r.disk.put("pg_0001.pdf", "TEXT:Rock pools");
  r.disk.put("pg_0002.pdf", "%PDF-1.5 damaged");
  r.disk.put("pg_0003.pdf", "LOCKED");
  r.disk.put("pg_0004.pdf", "");
  r.disk.put("pg_0005.pdf", "TEXT: \n ");
  r.disk.put("pg_0006.pdf", "TEXT:Spring tides");
  r.disk.put("pg_0007.pdf", "TEXT:never read in full");
  r.disk.entry("pg_0007.pdf").read_error = "Input/output error";
  r.disk.put("pg_0009.pdf", "TEXT:after the gap: not a page of this document");
  r.disk.put("doc_data.txt",
             "BookmarkBegin\nBookmarkTitle: Spring &amp; neap\nBookmarkLevel: 1\n"
             "BookmarkPageNumber: 6\n");
  EXPECT_EQ(r.run({}), 1);
  EXPECT_EQ(r.err.str(),
            "Error: Unable to read page: pg_0002.pdf (damaged or not a PDF)\n"
            "Error: Unable to read page: pg_0003.pdf (encrypted)\n"
            "Error: Unable to read page: pg_0004.pdf (empty file)\n"
            "Error: Unable to read page: pg_0007.pdf (read error)\n");
  EXPECT_EQ(r.out.str(),
            "Indexed 3 of 7 pages, 1 of them without text; the index is in search/.\n");
  const std::string* meta = r.disk.file("search/meta.js");
  ASSERT_NE(meta, nullptr);
  EXPECT_NE(meta->find("\"pages\":7,"), std::string::npos);
  EXPECT_NE(meta->find("\"marks\":[[6,1,\"Spring & neap\"]],"
                       "\"unread\":[2,3,4,7]"),
            std::string::npos);
  ASSERT_NE(r.disk.file("search/g-1/w/726f.js"), nullptr);
  EXPECT_NE(r.disk.file("search/g-1/w/726f.js")->find("\"rock\",\"C\""), std::string::npos);
  EXPECT_NE(r.disk.file("search/g-1/w/7370.js")->find("\"spring\",\"NA\""), std::string::npos);
  EXPECT_EQ(r.disk.file("search/g-1/w/6166.js"), nullptr) << "page 9 lies past the gap";
  ASSERT_NE(r.disk.file("search/g-1/t/pg_0005.js"), nullptr);
  EXPECT_NE(r.disk.file("search/g-1/t/pg_0005.js")->find("\"texts\":[\"\",\"Spring tides\"]"),
            std::string::npos);
  EXPECT_EQ(r.disk.file("search/g-1/t/pg_0003.js"), nullptr) << "no page of it has text";
  EXPECT_EQ(r.folders, (std::vector<std::string>{"search", "search/g-1", "search/g-1/w",
                                                 "search/g-1/p", "search/g-1/t"}));
}

// A word split by a hyphen at a line end is found whole where it occurs whole elsewhere in
// the document, alone and in phrases on either side; where it does not, its parts stay two
// words (a suspended hyphen: "pre- and post-war").
TEST(RunIndexTest, HyphenatedLineEndsJoinedWhereTheWordOccursWhole) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    MemoryRun r;
    r.disk.put("pg_0001.pdf", "TEXT:tides are partic-\nularly low; pre- and post-war");
    r.disk.put("pg_0002.pdf", "TEXT:particularly in spring, and in pre-\nspring");
    r.disk.put("pg_0003.pdf", "TEXT:particularly");
    r.disk.put("doc_data.txt", "");
    ASSERT_EQ(r.run({"--jobs", jobs}), 0) << r.err.str();
    const std::string* pa = r.disk.file("search/g-1/w/7061.js");
    ASSERT_NE(pa, nullptr);
    // Pages 1 (twice: both parts' places), 2 and 3.
    EXPECT_NE(pa->find("\"particularly\",\"DACC\""), std::string::npos) << *pa;
    EXPECT_NE(pa->find("\"partic\",\"C\""), std::string::npos) << *pa;
    const std::string* places = r.disk.file("search/g-1/p/7061.js");
    ASSERT_NE(places, nullptr);
    // "are" stands at 1, "partic" at 2, "ularly" at 3, "low" at 4.
    EXPECT_NE(places->find("\"places\":[\"C\",\"CBAA\"]"), std::string::npos) << *places;
    // "preand" and "prespring" occur nowhere whole: no such word.
    const std::string* pr = r.disk.file("search/g-1/w/7072.js");
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(pr->find("preand"), std::string::npos) << *pr;
    EXPECT_EQ(pr->find("prespring"), std::string::npos) << *pr;
  }
}

TEST(RunIndexTest, TheSameIndexWhateverTheNumberOfThreads) {
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "2", "5", "64"}) {
    SCOPED_TRACE(jobs);
    MemoryRun r;
    for (int i = 1; i <= 40; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "pg_%04d.pdf", i);
      r.disk.put(name, i % 9 == 0 ? "broken"
                                  : "TEXT:page " + std::to_string(i) + " tide w" +
                                        std::to_string(i * 7 % 11));
    }
    EXPECT_EQ(r.run({"--jobs", jobs}), 1);
    std::map<std::string, std::string> files;
    for (const auto& e : r.disk.entries()) files[e.first] = e.second.bytes;
    if (first.empty()) first = files;
    EXPECT_EQ(files, first);
    EXPECT_EQ(r.err.str(),
              "Warning: Unable to read doc_data.txt; the pages are indexed without their "
              "bookmarks.\n"
              "Error: Unable to read page: pg_0009.pdf (damaged or not a PDF)\n"
              "Error: Unable to read page: pg_0018.pdf (damaged or not a PDF)\n"
              "Error: Unable to read page: pg_0027.pdf (damaged or not a PDF)\n"
              "Error: Unable to read page: pg_0036.pdf (damaged or not a PDF)\n");
  }
}

// The shards and text files made while the pages are read are exactly the files written at
// the end, each once, and the index is the one written without making files early.
TEST(RunIndexTest, FilesMadeEarlyAreTheFilesWritten) {
  const auto put_pages = [](MemoryRun& r) {
    for (int i = 1; i <= 30; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "pg_%04d.pdf", i);
      // Pages 11 and 12 share a text file and neither has text; page 20 is not read.
      const bool blank = i == 11 || i == 12 || i == 25;
      r.disk.put(name, i == 20 ? "broken"
                       : blank
                           ? "TEXT: "
                           : "TEXT:tide " + std::string(1, static_cast<char>('a' + i % 26)) +
                                 "x w" + std::to_string(i * 7 % 11) + " \xce\xb1\xce\xb2\xce\xb3");
    }
    r.disk.put("doc_data.txt",
               "BookmarkBegin\nBookmarkTitle: Quay\nBookmarkLevel: 1\nBookmarkPageNumber: 12\n");
  };
  MemoryRun plain;
  put_pages(plain);
  EXPECT_EQ(plain.run({"--jobs", "1"}), 1);
  std::map<std::string, std::string> expected;
  for (const auto& e : plain.disk.entries()) expected[e.first] = e.second.bytes;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    MemoryRun r;
    r.early = true;
    put_pages(r);
    EXPECT_EQ(r.run({"--jobs", jobs}), 1);
    std::map<std::string, std::string> files;
    for (const auto& e : r.disk.entries()) files[e.first] = e.second.bytes;
    EXPECT_EQ(files, expected);
    EXPECT_EQ(r.err.str(), plain.err.str());
    std::set<std::string> data_files = r.written;
    data_files.erase("search/g-1/codes.js");
    EXPECT_EQ(r.made, data_files);
    EXPECT_GT(r.made.count("search/g-1/t/pg_0013.js"), 0u);
    EXPECT_EQ(r.made.count("search/g-1/t/pg_0011.js"), 0u) << "no page of it has text";
    EXPECT_GT(r.made.count("search/g-1/w/7175.js"), 0u) << "the title's word";
    EXPECT_GT(r.made.count("search/g-1/p/ceb1ceb2.js"), 0u);
  }
  // A file that cannot be made ends the run, with the reason, and leaves nothing.
  MemoryRun r;
  r.early = true;
  put_pages(r);
  r.make_fails = "search/g-1/t/pg_0013.js";
  EXPECT_EQ(r.run({"--jobs", "4"}), 1);
  EXPECT_NE(r.err.str().find("Error: Unable to open output file: search/g-1/t/pg_0013.js (No "
                             "space left on device)\n"),
            std::string::npos)
      << r.err.str();
  EXPECT_EQ(r.disk.file("search/meta.js"), nullptr);
  for (const auto& e : r.disk.entries()) EXPECT_NE(e.first.rfind("search/g-1/", 0), 0u) << e.first;
}

TEST(RunIndexTest, FailuresThatEndTheRun) {
  {
    MemoryRun r;
    EXPECT_EQ(r.run({}), 1);
    EXPECT_EQ(r.err.str(), "Error: No PDF pages found.\n");
    EXPECT_TRUE(r.folders.empty());
  }
  {
    MemoryRun r;
    r.disk.put("pg_0001.pdf", "TEXT:a");
    r.disk.set_locked(true);
    EXPECT_EQ(r.run({}), 1);
    EXPECT_EQ(r.err.str(), "Error: Another daverova run is writing in this directory.\n");
    EXPECT_EQ(r.disk.file("search/meta.js"), nullptr);
  }
  {
    MemoryRun r;
    r.disk.put("pg_0001.pdf", "TEXT:a");
    r.folders_fail = true;
    EXPECT_EQ(r.run({}), 1);
    EXPECT_EQ(r.err.str(),
              "Warning: Unable to read doc_data.txt; the pages are indexed without "
              "their bookmarks.\nError: Unable to make the index folder: search (Permission "
              "denied)\n");
  }
  {
    MemoryRun r;
    r.disk.put("pg_0001.pdf", "TEXT:a");
    r.disk.put("doc_data.txt", "");
    r.disk.entry("search/meta.js").writes_fail = true;
    EXPECT_EQ(r.run({}), 1);
    EXPECT_EQ(r.err.str(), "Error: Unable to write output file: search/meta.js\n");
    EXPECT_EQ(r.out.str(), "");
  }
  {
    MemoryRun r;
    r.disk.put("pg_0001.pdf", "TEXT:a");
    r.disk.put("doc_data.txt", "");
    r.disk.put_directory("search/meta.js");
    EXPECT_EQ(r.run({}), 1);
    EXPECT_EQ(r.err.str(), "Error: Unable to open output file: search/meta.js\n");
  }
}

TEST(RunIndexTest, CommandLine) {
  const struct {
    std::vector<const char*> args;
    int status;
    const char* out_begins;
    const char* err;
  } kCases[] = {
      {{"--help"}, 0, "Usage: daverova-index [--jobs N]\n", ""},
      {{"--version"}, 0, "daverova-index ", ""},
      {{"--jobs"}, 1, "", "Error: --jobs takes a number from 1 to 1024.\n"},
      {{"--jobs", "0"}, 1, "", "Error: --jobs takes a number from 1 to 1024: 0\n"},
      {{"--jobs", "2x"}, 1, "", "Error: --jobs takes a number from 1 to 1024: 2x\n"},
      {{"--jobs", "99999"}, 1, "", "Error: --jobs takes a number from 1 to 1024: 99999\n"},
      {{"--frobnicate"},
       1,
       "",
       "Error: Unknown argument: --frobnicate\nTry: daverova-index --help\n"},
      {{"--jobs", "2"}, 1, "", "Error: No PDF pages found.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    MemoryRun r;
    EXPECT_EQ(r.run(c.args), c.status);
    EXPECT_EQ(r.out.str().rfind(c.out_begins, 0), 0u) << r.out.str();
    EXPECT_EQ(r.err.str(), c.err);
    // Help, version and a bad command line touch no file; a run without pages writes none.
    const bool runs = c.err == std::string("Error: No PDF pages found.\n");
    if (!runs) {
      EXPECT_EQ(r.disk.log(), std::vector<std::string>{});
    }
    for (const std::string& done : r.disk.log()) {
      EXPECT_NE(done.rfind("write ", 0), 0u) << done;
      EXPECT_NE(done.rfind("close ", 0), 0u) << done;
    }
    EXPECT_TRUE(r.disk.entries().empty());
    EXPECT_EQ(r.folders, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace daverova
