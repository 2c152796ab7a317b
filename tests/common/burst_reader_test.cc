/*
 * Checks the low-level reading of burst data files: folding CRLF line ends in a buffer, and a
 * reader that walks the bytes by words, text fields, integers and skips. The reader calls share
 * one read position, so each test reads a tag or number first and then checks what the next call
 * sees. They also share a failed state, which is compared after good and bad reads alike. Most
 * tests are tables of inputs run through one loop, with a new reader for each case so that no
 * position or failure carries over.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/data_file.h"

namespace daverova {
namespace {

// Folding is one pass whose result is not folded again: of "\r\r\n" only the second carriage
// return goes, which leaves "\r\n". A carriage return with no line feed after it is content and
// stays.
TEST(FoldCrlf, RemovesOnlyCarriageReturnsBeforeLineFeeds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain\nlines\n", "plain\nlines\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"lone\rcr\r", "lone\rcr\r"},
      {"double\r\r\n", "double\r\n"},
      {"\r\n\r\n", "\n\n"},
  };
  for (const Case& c : cases) {
    // Folded in place, so a copy is used and the message can still print the untouched input.
    std::string bytes = c.in;
    fold_crlf(bytes);
    EXPECT_EQ(bytes, c.out) << "input " << testing::PrintToString(c.in);
  }
}

// The separator after a word must stay unread, because read_text discards exactly one character:
// here it drops the vertical tab and returns "second". Were the tab already consumed, the field
// would lose its "s".
TEST(DataFileReader, WordsSkipEverySpaceByteAndLeaveTheNextOneUnread) {
  DataFileReader reader(" \t\n\v\f\rfirst\vsecond\n");
  std::string_view word;
  ASSERT_TRUE(reader.read_word(word));
  EXPECT_EQ(word, "first");
  // The vertical tab after the word is the discarded separator of a text field.
  std::string_view text;
  ASSERT_TRUE(reader.read_text(text));
  EXPECT_EQ(text, "second");
  EXPECT_FALSE(reader.read_word(word));
  EXPECT_EQ(word, "first") << "a failed read leaves the target as it was";
  EXPECT_TRUE(reader.failed());
}

// The discarded character may be the line feed itself, so "Tag:\nwhole line" yields "whole line".
// At the end of the data two outcomes differ: "Tag: " still has a separator to discard, so the
// target is emptied and the reader fails, while "Tag:" has none and the target is not touched.
TEST(DataFileReader, TextFieldTakesTheRestOfTheLineAfterOneDiscardedCharacter) {
  struct Case {
    const char* name;
    std::string bytes;
    bool read;    // whether a field was read at all
    bool failed;  // the reader's state afterwards
    std::string content;
    std::string next_word;  // the word that follows, empty when none
  } cases[] = {
      {"one blank", "Tag: Title\nNext", true, false, "Title", "Next"},
      {"two blanks keep one", "Tag:  Title\n", true, false, " Title", ""},
      {"tag at line end takes the next line", "Tag:\nwhole line\nNext", true, false, "whole line",
       "Next"},
      {"empty content", "Tag: \nNext", true, false, "", "Next"},
      {"content up to the end", "Tag: last", true, false, "last", ""},
      {"nothing after the separator fails", "Tag: ", true, true, "", ""},
      {"nothing after the tag fails untouched", "Tag:", false, true, "untouched", ""},
      {"lone carriage return stays", "Tag: a\rb\n", true, false, "a\rb", ""},
      {"zero byte is content", std::string("Tag: a\0b\n", 9), true, false, std::string("a\0b", 3),
       ""},
  };
  for (const Case& c : cases) {
    DataFileReader reader(c.bytes);
    std::string_view word;
    ASSERT_TRUE(reader.read_word(word)) << c.name;
    std::string_view content = "untouched";
    EXPECT_EQ(reader.read_text(content), c.read) << c.name;
    EXPECT_EQ(reader.failed(), c.failed) << c.name;
    EXPECT_EQ(content, c.content) << c.name;
    std::string_view next;
    if (c.next_word.empty()) {
      EXPECT_FALSE(reader.read_word(next)) << c.name;
    } else {
      ASSERT_TRUE(reader.read_word(next)) << c.name;
      EXPECT_EQ(next, c.next_word) << c.name;
    }
  }
}

// Reading stops at the first non-digit, so "2abc" gives 2 and leaves "abc"; a sign needs a digit
// right behind it. Out-of-range numbers fail and leave the target alone, unlike operator>>, which
// would store the nearest limit.
TEST(DataFileReader, IntegerFieldsReadLikeASigned32BitFormattedRead) {
  struct Case {
    std::string bytes;
    bool ok;
    int32_t value;  // expected value; 77 (the start value) when the read fails
    std::string next_word;
  } cases[] = {
      {"5", true, 5, ""},
      {"+5 x", true, 5, "x"},
      {"-7\n", true, -7, ""},
      {" \n\t 42", true, 42, ""},
      {"007", true, 7, ""},
      {"2abc", true, 2, "abc"},
      {"2147483647", true, 2147483647, ""},
      {"-2147483648", true, -2147483647 - 1, ""},
      {"2147483648", false, 77, ""},
      {"-2147483649", false, 77, ""},
      {"99999999999999999999999", false, 77, ""},
      {"abc", false, 77, ""},
      {"-", false, 77, ""},
      {"+ 5", false, 77, ""},
      {"", false, 77, ""},
      {" \n ", false, 77, ""},
  };
  for (const Case& c : cases) {
    DataFileReader reader(c.bytes);
    int32_t value = 77;
    EXPECT_EQ(reader.read_int(value), c.ok) << testing::PrintToString(c.bytes);
    EXPECT_EQ(value, c.value) << testing::PrintToString(c.bytes);
    EXPECT_EQ(reader.failed(), !c.ok) << testing::PrintToString(c.bytes);
    if (!c.next_word.empty()) {
      std::string_view word;
      ASSERT_TRUE(reader.read_word(word));
      EXPECT_EQ(word, c.next_word);
    }
  }
}

// The line feed that ends "Begin" is still unread after read_word, so the skip takes only that and
// "InfoKey:" survives. Running into the end of the data is no failure.
TEST(DataFileReader, SkipRestOfLineStopsAtItsOwnLineEnd) {
  struct Case {
    std::string bytes;
    std::string next_word;  // empty: no word is left
  } cases[] = {
      {"Begin\nInfoKey: Title\n", "InfoKey:"},  // a word alone on its line
      {"Begin more words\nNext\n", "Next"},     // the rest of a longer line
      {"Begin\n\nNext", "Next"},                // an empty line after it stays a line
      {"Begin", ""},                            // the data ends with the word
      {"Begin\n", ""},
  };
  for (const Case& c : cases) {
    DataFileReader reader(c.bytes);
    std::string_view word;
    ASSERT_TRUE(reader.read_word(word)) << testing::PrintToString(c.bytes);
    reader.skip_rest_of_line();
    EXPECT_FALSE(reader.failed()) << testing::PrintToString(c.bytes);
    // A failed read leaves "Begin" in the word, so it is compared only after a successful one.
    const bool read = reader.read_word(word);
    EXPECT_EQ(read, !c.next_word.empty()) << testing::PrintToString(c.bytes);
    if (read) {
      EXPECT_EQ(word, c.next_word) << testing::PrintToString(c.bytes);
    }
  }
}

// "BookmarkTitle:Intro" and "xBookmarkTitle:" are longer words and do not match, but the tag
// standing as a word inside a value does.
TEST(DataFileReader, SkipToWordMatchesWholeWordsOnly) {
  struct Case {
    std::string bytes;
    bool found;
    std::string after;  // the text field that follows the match
  } cases[] = {
      {"BookmarkTitle: A", true, "A"},
      {"x BookmarkTitle:Intro\nBookmarkTitle: B", true, "B"},
      {"xBookmarkTitle: A\nBookmarkTitle:\tB", true, "B"},
      {"InfoValue: see BookmarkTitle: inside\n", true, "inside"},
      {"BookmarkTitle:", true, ""},
      {"BookmarkTitle", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    DataFileReader reader(c.bytes);
    EXPECT_EQ(reader.skip_to_word("BookmarkTitle:"), c.found) << c.bytes;
    // With nothing behind the tag a text read would fail, so an empty expectation is not read.
    if (c.found && !c.after.empty()) {
      std::string_view text;
      ASSERT_TRUE(reader.read_text(text));
      EXPECT_EQ(text, c.after) << c.bytes;
    }
  }
}

// read_int stops at the "B", so the read position itself must count as a word start although a
// digit precedes it.
TEST(DataFileReader, SkipToWordFindsAWordThatStartsRightAtTheReadPosition) {
  // After the digits of a number the next word begins at once, without white space.
  DataFileReader reader("5BookmarkTitle: glued");
  int32_t value = 0;
  ASSERT_TRUE(reader.read_int(value));
  ASSERT_TRUE(reader.skip_to_word("BookmarkTitle:"));
  std::string_view text;
  ASSERT_TRUE(reader.read_text(text));
  EXPECT_EQ(text, "glued");
}

}  // namespace
}  // namespace daverova
