// The texts and the layout of the burst data file, without a PDF: decoding of PDF text
// strings, escaping, numbers, and the records in their order.
#include <gtest/gtest.h>

#include <qpdf/QUtil.hh>
#include <string>

#include "burst/doc_data.h"
#include "burst/pdf_text.h"
#include "common/data_file.h"
#include "support/files.h"

namespace daverova {
namespace {

// Runs both steps a text goes through, bytes to code points and code points to escaped text, so a
// case below can fail in either. The result starts empty because append_escaped() adds to what is
// there.
std::string escaped(const std::string& bytes) {
  std::string out;
  append_escaped(out, decode_text_string(bytes));
  return out;
}

// Every character PDFDocEncoding defines decodes as qpdf's own table says.
TEST(BurstTextTest, PdfDocEncodingAgreesWithQpdf) {
  // The counter is an int: in an unsigned char, 0xFF + 1 would wrap to 0 and the loop would not
  // end.
  for (int byte = 0x18; byte <= 0xFF; ++byte) {
    if (byte == 0x7F || byte == 0x9F || byte == 0xAD) continue;  // undefined in the encoding
    SCOPED_TRACE("byte " + std::to_string(byte));
    const std::string bytes(1, static_cast<char>(byte));
    const std::vector<char32_t> decoded = decode_text_string(bytes);
    // Stops here on a wrong count, as decoded[0] below must exist.
    ASSERT_EQ(decoded.size(), 1U);
    EXPECT_EQ(QUtil::toUTF8(decoded[0]), QUtil::pdf_doc_to_utf8(bytes));
  }
}

TEST(BurstTextTest, TextStringsAsTheBurstDataFileWritesThem) {
  struct Case {
    const char* what;
    // A std::string with a given length, since UTF-16 text holds zero bytes: built from the bare
    // literal, "\xFE\xFF\x00T" would end after its mark.
    std::string bytes;
    const char* expected;
  };
  // The surrogate pair D83C DF0A gives 0x10000 + (0x3C << 10) + 0x30A = 0x1F30A, written as
  // 127754; what cannot be decoded becomes 65533 (U+FFFD). The UTF-8 literals are split after the
  // mark because a hex escape takes in every hex digit after it, and "caf" is three of them.
  const Case cases[] = {
      {"ASCII and the three escaped characters", "Rock & <Shore>", "Rock &amp; &lt;Shore&gt;"},
      {"PDFDocEncoding: Latin-1 range and em dash", "caf\xE9 \x84 \x93",
       "caf&#233; &#8212; &#64257;"},
      {"UTF-16 big-endian after its mark", std::string("\xFE\xFF\x00T\x21\x92\x00&", 8),
       "T&#8594;&amp;"},
      {"UTF-16 little-endian after its mark", std::string("\xFF\xFET\x00\x92\x21", 6), "T&#8594;"},
      {"a surrogate pair is one character", std::string("\xFE\xFF\xD8\x3C\xDF\x0A", 6),
       "&#127754;"},
      {"a lone surrogate", std::string("\xFE\xFF\xD8\x3C\x00x", 6), "&#65533;x"},
      {"an odd last byte of UTF-16", std::string("\xFE\xFF\x00x\x00", 5), "x&#65533;"},
      {"UTF-8 after its mark",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf&#233;"},
      {"invalid UTF-8 after the mark",
       "\xEF\xBB\xBF"
       "a\xC3",
       "a&#65533;"},
      {"a line end cannot end the record", "two\nlines\r", "two&#10;lines&#13;"},
      {"the mark alone is an empty text", "\xFE\xFF", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.bytes), c.expected) << c.what;
  }
}

TEST(BurstTextTest, NamesAreUtf8WhereTheyCanBe) {
  std::string out;
  append_escaped(out, decode_name("Caf\xC3\xA9"));
  // E9 opens a UTF-8 sequence that never continues, so the byte is taken as the character 233, the
  // same one the valid pair C3 A9 gives above.
  append_escaped(out, decode_name("-\xE9"));
  EXPECT_EQ(out, "Caf&#233;-&#233;");
}

TEST(BurstTextTest, Numbers) {
  struct Case {
    double value;
    const char* expected;
  };
  // At most four decimals, rounded, with no trailing zeros and no exponent: 3.14159265 gives
  // 3.1416, and -0.00001 rounds to zero and drops its sign.
  const Case cases[] = {{612, "612"},     {595.276, "595.276"},  {841.8898, "841.8898"},
                        {0.5, "0.5"},     {-0.00001, "0"},       {-12.25, "-12.25"},
                        {1e6, "1000000"}, {3.14159265, "3.1416"}};
  for (const Case& c : cases) {
    std::string out;
    append_number(out, c.value);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

TEST(BurstDataTest, RecordsInTheirOrder) {
  DocumentData data;
  // The texts are escaped before they get here; format_doc_data() writes them as they are, so
  // "&amp;" must not become "&amp;amp;".
  data.info = {{"Title", "Tides &amp; Shores"}, {"Author", "Zo&#235;"}};
  data.has_id = true;
  // The length keeps the zero byte, which must come out as "00" in the hexadecimal line.
  data.id0 = std::string("\x2b\x8f\x00\xff", 4);
  data.id1 = "\x01";
  PageMedia rotated;
  // Only the far corner is set; the rest keeps its defaults, which the first page shows as 0 0 612
  // 792. The rotation leaves width and height unswapped in the expected dimensions.
  rotated.rect[2] = 595.276;
  rotated.rect[3] = 841.89;
  rotated.rotation = 90;
  data.pages = {PageMedia{}, rotated};
  data.bookmarks = {{"Preface", 1, 1}, {"1.1 Caf&#233;s", 2, 2}};
  // The first label's empty prefix must leave out its PageLabelPrefix line altogether.
  data.labels = {{1, 1, "", "LowercaseRomanNumerals"}, {2, 3, "A-", "DecimalArabicNumerals"}};
  const std::string expected =
      "InfoBegin\nInfoKey: Title\nInfoValue: Tides &amp; Shores\n"
      "InfoBegin\nInfoKey: Author\nInfoValue: Zo&#235;\n"
      "PdfID0: 2b8f00ff\nPdfID1: 01\nNumberOfPages: 2\n"
      "BookmarkBegin\nBookmarkTitle: Preface\nBookmarkLevel: 1\nBookmarkPageNumber: 1\n"
      "BookmarkBegin\nBookmarkTitle: 1.1 Caf&#233;s\nBookmarkLevel: 2\nBookmarkPageNumber: 2\n"
      "PageMediaBegin\nPageMediaNumber: 1\nPageMediaRotation: 0\n"
      "PageMediaRect: 0 0 612 792\nPageMediaDimensions: 612 792\n"
      "PageMediaBegin\nPageMediaNumber: 2\nPageMediaRotation: 90\n"
      "PageMediaRect: 0 0 595.276 841.89\nPageMediaDimensions: 595.276 841.89\n"
      "PageLabelBegin\nPageLabelNewIndex: 1\nPageLabelStart: 1\n"
      "PageLabelNumStyle: LowercaseRomanNumerals\n"
      "PageLabelBegin\nPageLabelNewIndex: 2\nPageLabelStart: 3\nPageLabelPrefix: A-\n"
      "PageLabelNumStyle: DecimalArabicNumerals\n";
  const std::string actual = format_doc_data(data);
  EXPECT_EQ(actual, expected) << daverova_test::line_diff(expected, actual);
}

TEST(BurstDataTest, NoIdentifierLinesWithoutAnIdentifier) {
  DocumentData data;
  data.pages.resize(1);
  const std::string actual = format_doc_data(data);
  EXPECT_EQ(actual.find("PdfID"), std::string::npos) << actual;
  // rfind() from position 0 can match only at the start, so this checks that nothing precedes the
  // page count when there is no information.
  EXPECT_EQ(actual.rfind("NumberOfPages: 1\nPageMediaBegin\n", 0), 0U) << actual;
}

}  // namespace
}  // namespace daverova
