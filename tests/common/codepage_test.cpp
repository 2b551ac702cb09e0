// Code page to UTF-8: every byte of every code page against the table below,
// the same on every platform (the table was written from the POSIX converter).
#include "common/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/errors.h"

using namespace std::string_literals;

namespace {

// Checks the conversion of single-byte code pages to UTF-8 against a stored table and a few fixed
// cases. kTables holds, for each known page, the Unicode numbers of bytes 0x80 to 0xFF, and
// TableRow renders a live converter in the same text form so that the two can be compared as
// strings. The Table test either prints fresh rows in initializer form, when the environment
// variable is set, or compares every known page with its row in order. The other tests check that
// byte-wise results agree with whole-string conversion, that bytes below 128 map to themselves,
// and that no byte maps into the private use area. They also check that unknown pages raise
// EDELibError and how DefaultCodePage maps its small numbers.
struct PageTable {
  int codePage;
  const char* chars;  // bytes 0x80 to 0xFF: the Unicode numbers, in hexadecimal, blank-separated
};

// Regenerate with VELDRUNE_PRINT_CODEPAGES=1 test_common --gtest_filter=CodePage.Table
const PageTable kTables[] = {
#include "codepage_table.inc"
};

// Writes 128 upper-case hexadecimal numbers with no prefix or zero padding, separated by one blank
// and with none before the first. For example, a value of 0xE9 gives "E9", not "00E9". Twelve
// bytes are enough for the eight digits of any char32_t, the blank and the terminating NUL.
std::string TableRow(const TCodePageConverter& conv) {
  std::string row;
  for (int b = 0x80; b < 0x100; ++b) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%s%X", b == 0x80 ? "" : " ", static_cast<unsigned>(conv.CharOf(static_cast<uint8_t>(b))));
    row += hex;
  }
  return row;
}

TEST(CodePage, Table) {
  // In print mode the rows come out in the order of KnownCodePages, which is the order the
  // comparison below expects, and nothing is checked.
  if (std::getenv("VELDRUNE_PRINT_CODEPAGES") != nullptr) {
    for (const int page : KnownCodePages()) {
      std::printf("    {%d, \"%s\"},\n", page, TableRow(TCodePageConverter(page)).c_str());
    }
    return;
  }
  // The table and KnownCodePages are walked together by the index i. A wrong count or page number
  // must stop the test, because every later row would then be compared with the wrong page.
  ASSERT_EQ(std::size(kTables), KnownCodePages().size());
  size_t i = 0;
  for (const int page : KnownCodePages()) {
    SCOPED_TRACE(page);
    const TCodePageConverter conv(page);
    ASSERT_EQ(kTables[i].codePage, page);
    EXPECT_EQ(TableRow(conv), kTables[i].chars);
    ++i;
  }
}

TEST(CodePage, EveryByteOneCharacterInUtf8) {
  for (const int page : KnownCodePages()) {
    SCOPED_TRACE(page);
    const TCodePageConverter conv(page);
    std::string all;
    // The input is all 256 byte values in ascending order.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string expected;
    for (int b = 0; b < 256; ++b) {
      const char32_t c = conv.CharOf(static_cast<uint8_t>(b));
      if (b < 128) EXPECT_EQ(c, static_cast<char32_t>(b));
      // 0xE000 to 0xF8FF is the Unicode private use area of the basic plane.
      EXPECT_FALSE(c >= 0xE000 && c <= 0xF8FF) << "private use for byte " << b;
      std::string one;
      AppendUtf8(one, c);
      EXPECT_EQ(conv.Of(static_cast<uint8_t>(b)), one);
      expected += one;
    }
    // Converting the whole string must equal the concatenation of the single-byte results, so no
    // byte's result depends on its neighbours.
    EXPECT_EQ(conv.ToUtf8(all), expected);
  }
}

TEST(CodePage, KnownLetters) {
  struct Case {
    int page;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {437, "M\x81ller", "M\xC3\xBCller"},           // ü
      {850, "\x9D", "\xC3\x98"},                     // Ø
      {865, "\x9B", "\xC3\xB8"},                     // ø
      {1252, "\x80", "\xE2\x82\xAC"},                // €
      {1252, "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: same number
      {1253, "\xAA", "\xC2\xAA"},                    // undefined in 1253
      {1258, "a\xCC", "a\xCC\x80"},                  // a letter and an accent stay two characters
      {1258, "\xC2\xEC", "\xC3\x82\xCC\x81"},
      {1255, "\xE0\xC8", "\xD7\x90\xD6\xB8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(TCodePageConverter(c.page).ToUtf8(c.in), c.out);
  }
}

TEST(CodePage, UnknownPageRefused) {
  EXPECT_THROW(TCodePageConverter(1200), EDELibError);
  EXPECT_THROW(TCodePageConverter(0), EDELibError);
  EXPECT_EQ(DefaultCodePage(3), 437);
  EXPECT_EQ(DefaultCodePage(5), 437);
  EXPECT_EQ(DefaultCodePage(6), 1252);
  EXPECT_EQ(DefaultCodePage(7), 1252);
}

}  // namespace
