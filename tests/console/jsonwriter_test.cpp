// Tests of the JSON writer of the inspection commands and of the conversion of
// stored texts that feeds it, read back by an independent JSON library.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/codepage.h"
#include "common/jsonwriter.h"

namespace {

using nlohmann::json;

// Wraps a single value in an array so the writer produces a whole document the parser accepts; the
// expected text is then "[\n  " + value + "\n]\n", with a two-space indent and a closing newline.
std::string OneString(const std::string& utf8) {
  TJsonWriter w;
  w.BeginArray();
  w.String(utf8);
  w.EndArray();
  return w.Text();
}

TEST(JsonWriterTest, StringsAreEscapedAndPlainAscii) {
  const struct {
    const char* Name;
    std::string In;
    std::string Written;  // between the array's brackets
    std::string ReadBack;
  } cases[] = {
      {"plain", "Harbour Supplies", "\"Harbour Supplies\"", "Harbour Supplies"},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\"", "a\r\nb\tc"},
      {"other control bytes", std::string("a\0b\x1f\x7f", 5), "\"a\\u0000b\\u001f\\u007f\"",
       std::string("a\0b\x1f\x7f", 5)},
      {"two-byte character", "Caf\xC3\xA9", "\"Caf\\u00e9\"", "Caf\xC3\xA9"},
      {"three-byte character", "\xE2\x82\xAC", "\"\\u20ac\"", "\xE2\x82\xAC"},
      {"beyond the first plane", "\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"a byte that starts no character", "a\xE9z", "\"a\\u00e9z\"", "a\xC3\xA9z"},
      {"a sequence cut short", "\xE2\x82", "\"\\u00e2\\u0082\"", "\xC3\xA2\xC2\x82"},
      {"an overlong form", "\xC0\xAF", "\"\\u00c0\\u00af\"", "\xC3\x80\xC2\xAF"},
  };
  // Each case checks three things: the exact text, that every byte is ASCII, and the parser's
  // round trip.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = OneString(c.In);
    EXPECT_EQ(text, "[\n  " + c.Written + "\n]\n");
    // Any byte at or above 0x80 would mean a non-ASCII character left unescaped.
    for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    EXPECT_EQ(json::parse(text)[0].get<std::string>(), c.ReadBack);
  }
}

TEST(JsonWriterTest, NestedValuesAndEmptyContainers) {
  TJsonWriter w;
  w.BeginObject();
  w.Key("name");
  w.String("x");
  w.Key("list");
  w.BeginArray();
  w.Number(-12);
  w.Bool(true);
  w.Null();
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.Key("count");
  // This value is above the 32-bit signed range, so Number must carry 64-bit values intact.
  w.Number(3000000000LL);
  w.EndObject();
  // Empty containers are written as {} and [] with no inner line, and a comma follows every item
  // but the last.
  EXPECT_EQ(w.Text(),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"list\": [\n"
            "    -12,\n"
            "    true,\n"
            "    null,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"count\": 3000000000\n"
            "}\n");
  // Comparing parsed values checks the meaning apart from the layout.
  EXPECT_EQ(json::parse(w.Text()),
            json::parse(R"({"name": "x", "list": [-12, true, null, {}, []], "count": 3000000000})"));
}

TEST(CodePageTextTest, EveryStoredByteBecomesOneCharacter) {
  std::string stored;
  // Every byte from 1 to 255 is stored, 255 bytes in all; zero is left out.
  for (int b = 1; b < 256; ++b) stored += static_cast<char>(b);
  const std::u32string expected = [] {
    std::u32string s;
    for (char32_t b = 1; b < 256; ++b) s += b;
    return s;
  }();
  for (const int codePage : {437, 850, 1252}) {
    SCOPED_TRACE(codePage);
    const std::string utf8 = StoredTextToUtf8(stored, codePage);
    const std::string text = OneString(utf8);
    const std::string back = json::parse(text)[0].get<std::string>();
    EXPECT_EQ(back, utf8);
    // Bytes 1 to 127 stay themselves; above them, one character each.
    EXPECT_EQ(utf8.substr(0, 127), stored.substr(0, 127));
    size_t characters = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx), which gives the number of UTF-8
    // characters; each stored byte must yield exactly one, so 255.
    for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    EXPECT_EQ(characters, expected.size());
  }
}

TEST(CodePageTextTest, DefaultsAndKnownCodePages) {
  EXPECT_EQ(DefaultCodePage(3), 437);
  EXPECT_EQ(DefaultCodePage(5), 437);
  EXPECT_EQ(DefaultCodePage(6), 1252);
  EXPECT_EQ(DefaultCodePage(7), 1252);
  for (const int cp : {437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 1250, 1254, 1258})
    EXPECT_TRUE(IsKnownCodePage(cp)) << cp;
  // 1249 and 1259 sit just outside the accepted 1250 to 1258, and 864 lies between accepted
  // values, so acceptance is checked value by value rather than as a range.
  for (const int cp : {0, 1, 436, 864, 1249, 1259, 65001}) EXPECT_FALSE(IsKnownCodePage(cp)) << cp;
}

}  // namespace
