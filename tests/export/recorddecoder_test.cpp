// The record decoder: typed values per field kind, one table of cases.
#include "export/core/recorddecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "delib/definitionreaders.h"
#include "dewriter.h"
#include "export/core/columnplan.h"

namespace {

// Places the field at offset 1, just after the record's status byte. Callers give the type, the
// stored size and the subtype, length and integer digits that number fields use.
TFieldRec Field(uint8_t type, uint8_t storedSize, uint8_t subType = 0, uint8_t length = 0, uint8_t digits = 0) {
  TFieldRec f;
  f.FieldName = "F";
  f.FieldType = type;
  f.RecordOffset = 1;
  f.StoredSize = storedSize;
  f.SubType = subType;
  f.FieldLength = length;
  f.IntegerDigits = digits;
  return f;
}

// Copies the bytes of `v` as they lie in memory, so a double or int32 can be used as a field's
// stored bytes.
template <class T>
std::string Raw(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

// One row of the table. Only the members that the Kind's branch of the switch reads are compared.
// For Time, Year, Month and Day hold the expected hour, minute and second.
struct Case {
  const char* Name;
  TFieldRec Field;
  std::string Stored;  // the field's bytes (the record is a status byte and these)
  TValueKind Kind;
  std::string Bytes;   // Text, Choice, BadDate, Time
  int64_t Integer = 0;
  double Number = 0;
  int Year = 0, Month = 0, Day = 0;  // Date (Real) or Time (Hour, Minute, Second)
  bool Real = false;
  std::string DateChars;
};

// The database written here gives the decoder its settings. With a century pivot of 30, "311299"
// becomes 1999 and "010105" becomes 2005.
TEST(RecordDecoderTest, ValuesOfEveryKind) {
  detest::TempFolder folder;
  detest::DatabaseSpec desc;
  desc.VersionByte = 5;
  desc.WithConfiguration = true;
  desc.CenturyPivot = 30;
  TDEInfoRec db;
  db.SetDatabasePath(detest::WriteDatabase(folder.Path(), desc));
  db.SetDictionaryFile(desc.DictionaryFile);
  db.Reload();

  // Choice index 0 is the empty text. The stored byte 1 gives "a, b", 7 lies beyond the list and
  // becomes "Choice_7", and 0 decodes as Null.
  TFieldRec choice = Field(kFieldChoice, 1);
  choice.Choices = {"", "a, b", "c"};
  using K = TValueKind;
  // Worked bytes: "\xFB\xFF" read as a 2-byte unsigned little-endian value is 0xFFFB, which is
  // 65531. The same pattern over 4 signed bytes is -5. "\x00\x80" (0x8000) decodes as Null. A
  // double -2.7 in an 8-byte integer field is truncated to -2.
  const Case cases[] = {
      {"text to the first NUL", Field(kFieldText1, 8), std::string("Ab\"c\0zz\0", 8), K::Text, "Ab\"c"},
      {"text filling its size", Field(kFieldText2, 3), "xyz", K::Text, "xyz"},
      {"integer 2 bytes unsigned", Field(kFieldNumber, 2), "\xFB\xFF", K::Integer, "", 65531},
      {"integer 4 bytes signed", Field(kFieldNumber, 4), "\xFB\xFF\xFF\xFF", K::Integer, "", -5},
      {"integer null", Field(kFieldNumber, 2), std::string("\x00\x80", 2), K::Null, ""},
      {"integer 8 truncated", Field(kFieldNumber, 8), Raw(-2.7), K::Integer, "", -2},
      {"integer 8 out of range", Field(kFieldNumber, 8), Raw(1e30), K::NotDecoded, ""},
      {"fixed point", Field(kFieldNumber, 8, 1, 9, 6), Raw(3.14159), K::Decimal, "", 0, 3.14159},
      {"fixed point too large", Field(kFieldNumber, 8, 1, 9, 6), Raw(1e40), K::Floating, "", 0, 1e40},
      {"floating", Field(kFieldNumber, 4, 2, 12), Raw(1234.5f), K::Floating, "", 0, 1234.5},
      {"number size without decoding", Field(kFieldNumber, 3), "abc", K::NotDecoded, ""},
      {"text date", Field(kFieldDate, 6), "311299", K::Date, "", 0, 0, 1999, 12, 31, true, "31121999"},
      {"text date after the pivot", Field(kFieldDate, 6), "010105", K::Date, "", 0, 0, 2005, 1, 1, true,
       "01012005"},
      {"text date of no real day", Field(kFieldDate, 6), "310299", K::Date, "", 0, 0, 0, 0, 0, false, "31021999"},
      {"text date unreadable year", Field(kFieldDate, 6), "3112AB", K::BadDate, "3112AB"},
      {"text date blank", Field(kFieldDate, 6), "      ", K::Null, ""},
      {"day count", Field(kFieldDate, 4, 1), Raw(int32_t{366}), K::Date, "", 0, 0, 1777, 1, 1, true, "01011777"},
      {"day count zero", Field(kFieldDate, 4, 1), Raw(int32_t{0}), K::Null, ""},
      {"day count out of range", Field(kFieldDate, 4, 1), Raw(int32_t{-1000000}), K::NotDecoded, ""},
      {"time", Field(kFieldTime, 6), "093005", K::Time, "093005", 0, 0, 9, 30, 5, true},
      {"time not a time of day", Field(kFieldTime, 6), "25xx99", K::Time, "25xx99"},
      {"time empty", Field(kFieldTime, 6), std::string(6, '\0'), K::Null, ""},
      {"choice", choice, "\x01", K::Choice, "a, b", 1},
      {"choice beyond the texts", choice, "\x07", K::Choice, "Choice_7", 7},
      {"choice none", choice, std::string(1, '\0'), K::Null, ""},
      {"other type", Field(9, 2), "ab", K::NotDecoded, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record is a zero status byte followed by the field's bytes, so its length is the stored
    // size plus one.
    const std::string record = std::string(1, '\0') + c.Stored;
    const std::vector<const TFieldRec*> fields = {&c.Field};
    TRecordDecoder decoder(fields, static_cast<uint16_t>(record.size()), 'B', db);
    // Decode yields one value per field, in order; this record has only the one field.
    const TValue v = decoder.Decode(reinterpret_cast<const uint8_t*>(record.data()))[0];
    EXPECT_EQ(v.Kind, c.Kind);
    switch (c.Kind) {
      case K::Text:
      case K::BadDate:
        EXPECT_EQ(v.Bytes, c.Bytes);
        break;
      case K::Choice:
        EXPECT_EQ(v.Bytes, c.Bytes);
        EXPECT_EQ(v.Integer, c.Integer);
        break;
      case K::Integer:
        EXPECT_EQ(v.Integer, c.Integer);
        break;
      case K::Decimal:
      case K::Floating:
        EXPECT_EQ(v.Number, c.Number);
        break;
      case K::Date:
        EXPECT_EQ(v.Real, c.Real);
        // The eight date characters hold the day, the month and the four-digit year. They are
        // checked even for a date that names no real day, such as 31 February, which gives
        // "31021999".
        EXPECT_EQ(std::string(v.DateChars, 8), c.DateChars);
        if (c.Real) EXPECT_EQ(std::vector<int>({v.Year, v.Month, v.Day}), std::vector<int>({c.Year, c.Month, c.Day}));
        break;
      case K::Time:
        EXPECT_EQ(v.Bytes, c.Bytes);
        EXPECT_EQ(v.Real, c.Real);
        // The expected hour, minute and second are read from Year, Month and Day of the case.
        if (c.Real) EXPECT_EQ(std::vector<int>({v.Hour, v.Minute, v.Second}), std::vector<int>({c.Year, c.Month, c.Day}));
        break;
      default:
        break;
    }
  }
}

// "Due.Date" becomes the heading "Due_Date", and Attr08 marks the column as a key. The name "Date"
// comes out as "DATE_". A fixed-point field of length 9 with 6 integer digits gets 2 decimals.
TEST(RecordDecoderTest, ColumnDescriptions) {
  TFieldRec name = Field(kFieldText1, 10);
  name.FieldName = "Due.Date";
  name.Attr08 = true;
  TFieldRec fixed = Field(kFieldNumber, 8, 1, 9, 6);
  fixed.FieldName = "Date";
  TFieldRec count = Field(kFieldDate, 4, 1);
  TFieldRec choice = Field(kFieldChoice, 1);
  choice.Choices = {"", "x"};
  const std::vector<const TFieldRec*> fields = {&name, &fixed, &count, &choice};
  // With the arguments 20 and 5, the day-count date field is described as a day count. With 3, it
  // is not.
  const std::vector<TColumnInfo> columns = DescribeColumns(fields, 20, 5);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].Heading, "Due_Date");
  EXPECT_TRUE(columns[0].Key);
  EXPECT_EQ(columns[0].Type, TColumnType::Text);
  EXPECT_EQ(columns[1].Heading, "DATE_");
  EXPECT_EQ(columns[1].NumberForm, TNumberForm::Decimal);
  EXPECT_EQ(columns[1].Decimals, 2);
  EXPECT_TRUE(columns[2].DayCount);
  EXPECT_EQ(columns[3].Choices, (std::vector<std::string>{"", "x"}));
  EXPECT_FALSE(DescribeColumns(fields, 20, 3)[2].DayCount);  // 4.x: no day counts
}

}  // namespace
