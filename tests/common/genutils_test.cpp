// The text and byte helpers, one table row per edge case.
#include "common/genutils.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

struct TextCase {
  const char* name;
  // The function pointer lets one table drive helpers that share the string_view to string
  // signature.
  std::string (*fn)(std::string_view);
  std::string in;
  std::string out;
};

TEST(GenUtils, TextFunctions) {
  // The s suffix makes std::string literals that keep embedded NULs, where a plain char pointer
  // would stop at the first one.
  const TextCase cases[] = {
      {"upper only a-z", UpperAZ, "abz AZ 09,;"s, "ABZ AZ 09,;"s},
      {"upper leaves NUL and high bytes", UpperAZ, "a\0\xe9\xff{`"s, "A\0\xe9\xff{`"s},
      {"trim trailing blanks and NULs", TrimTrailing, "ab \0 \0"s, "ab"s},
      {"trim trailing keeps middle NUL", TrimTrailing, "a\0b  "s, "a\0b"s},
      {"trim trailing keeps leading blanks", TrimTrailing, "  a"s, "  a"s},
      {"trim trailing of fill only", TrimTrailing, " \0 \0"s, ""s},
      {"trim both leading blanks", TrimBoth, "   ab \0"s, "ab"s},
      {"trim both keeps leading NUL", TrimBoth, "\0 ab "s, "\0 ab"s},
      {"trim both of blanks only", TrimBoth, "    "s, ""s},
      {"backslash of empty stays empty", AddBackslash, ""s, ""s},
#ifdef _WIN32
      {"backslash appended", AddBackslash, "c:\\data"s, "c:\\data\\"s},
      {"backslash not doubled", AddBackslash, "c:\\data\\"s, "c:\\data\\"s},
#else
      {"backslash appended", AddBackslash, "/data"s, "/data/"s},
      {"backslash not doubled", AddBackslash, "/data/"s, "/data/"s},
#endif
  };
  // TrimTrailing strips both blanks and NULs from the end only. TrimBoth strips leading blanks but
  // stops at a leading NUL.
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.fn(c.in), c.out) << c.name;
  }
}

TEST(GenUtils, FirstCharOr) {
  // The default is returned only for an empty string; a leading blank or NUL is returned as it is.
  EXPECT_EQ(FirstCharOr("", 'B'), 'B');
  EXPECT_EQ(FirstCharOr(" x", 'B'), ' ');
  EXPECT_EQ(FirstCharOr("American", 'B'), 'A');
  EXPECT_EQ(FirstCharOr("\0x"s, 'B'), '\0');
}

TEST(GenUtils, Positions) {
  // Positions are one-based, with 0 meaning not found. The last '/' of "a/b/c" is at index 3, so
  // the result is 4.
  EXPECT_EQ(LastCharPos('/', "a/b/c"), 4);
  EXPECT_EQ(LastCharPos('\\', "no backslash"), 0);
  EXPECT_EQ(LastCharPos('a', "a"), 1);
  EXPECT_EQ(LastCharPos('\0', "a\0b"s), 2);
  EXPECT_EQ(LastCharPos('x', ""), 0);

  // The first argument is the set and the second is the text; an empty set or an empty text gives
  // 0.
  EXPECT_EQ(FirstPosOfAny("", "abc"), 0);
  EXPECT_EQ(FirstPosOfAny(",.", ""), 0);
  // In "ab,c.d", ',' at index 2 comes first, giving 3.
  EXPECT_EQ(FirstPosOfAny(".,", "ab,c.d"), 3);
  EXPECT_EQ(FirstPosOfAny("xyz", "abc"), 0);
  EXPECT_EQ(FirstPosOfAny("\0"s, "ab\0"s), 3);
}

TEST(GenUtils, ReplaceAndRemove) {
  // The blank and the dot are both in the set, so "Cust No." becomes "Cust_No_".
  EXPECT_EQ(ReplaceChars("Cust No.", ",;:+-= .", '_'), "Cust_No_");
  EXPECT_EQ(ReplaceChars("a,b;c:d+e-f=g", ",;:+-= .", '_'), "a_b_c_d_e_f_g");
  EXPECT_EQ(ReplaceChars("plain", ",;:+-= .", '_'), "plain");
  EXPECT_EQ(ReplaceChars("a.b", "", '_'), "a.b");
  // A replacement that belongs to the set must not loop.
  EXPECT_EQ(ReplaceChars("a_b c", " _", '_'), "a_b_c");

  EXPECT_EQ(RemoveChar("\"quoted\" \"text\"", '"'), "quoted text");
  EXPECT_EQ(RemoveChar("aaa", 'a'), "");
  EXPECT_EQ(RemoveChar("a\0b\0"s, '\0'), "ab");
  EXPECT_EQ(RemoveChar("", 'a'), "");
}

TEST(GenUtils, BytesToInt) {
  // The bytes are read little-endian.
  const uint8_t bytes[] = {0x34, 0x12, 0xff, 0x80, 0x55};
  EXPECT_EQ(BytesToInt(bytes, 0), 0);
  EXPECT_EQ(BytesToInt(bytes, 1), 0x34);
  EXPECT_EQ(BytesToInt(bytes, 2), 0x1234);
  // Three bytes give 0xff1234 with no sign extension from the 0xff.
  EXPECT_EQ(BytesToInt(bytes, 3), 0xff1234);
  // With four bytes, 0x80 is the top byte, so the result is negative as an int32_t.
  EXPECT_EQ(BytesToInt(bytes, 4), static_cast<int32_t>(0x80ff1234u));
  EXPECT_EQ(BytesToInt(bytes, 5), static_cast<int32_t>(0x80ff1234u));  // never past four bytes
  // BytePtr offsets the pointer by the given number of bytes.
  EXPECT_EQ(BytePtr(bytes, 3), bytes + 3);
}

TEST(GenUtils, LittleEndianNumbers) {
  const uint8_t one[] = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f};            // 1.0
  const uint8_t minusTwoAndHalf[] = {0, 0, 0, 0, 0, 0, 0x04, 0xc0};  // -2.5
  const uint8_t floatHalf[] = {0, 0, 0, 0x3f};                       // 0.5f
  EXPECT_EQ(LEDouble(one), 1.0);
  EXPECT_EQ(LEDouble(minusTwoAndHalf), -2.5);
  EXPECT_EQ(LEFloat(floatHalf), 0.5f);
  const uint8_t word[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  // The lowest address is the least significant byte: 01 02 reads as 0x0201.
  EXPECT_EQ(LE16(word), 0x0201);
  EXPECT_EQ(LE32(word), 0x04030201u);
  EXPECT_EQ(LE64(word), 0x0807060504030201ull);
}

}  // namespace
