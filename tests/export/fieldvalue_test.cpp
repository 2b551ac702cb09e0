// Field value decoding: one table of cases per field kind.
#include "export/core/fieldvalue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "delib/catalog.h"
#include "dewriter.h"
#include "delib/definitionreaders.h"
#include "common/platform.h"

namespace {

// Builds a field record named "F" from the given kind, start offset in the record, stored byte
// count and, for numbers and dates, sub-type, display length and integer digits. Every case table
// starts from it.
TFieldRec Field(uint8_t type, uint16_t offset, uint8_t storedSize, uint8_t subType = 0,
                uint8_t length = 0, uint8_t integerDigits = 0) {
  TFieldRec f;
  f.FieldName = "F";
  f.FieldType = type;
  f.RecordOffset = offset;
  f.StoredSize = storedSize;
  f.SubType = subType;
  f.FieldLength = length;
  f.IntegerDigits = integerDigits;
  return f;
}

// Copies each value into the string as one byte, so a case can spell out an exact stored pattern
// such as a null marker. Values above 127 are narrowed to char and keep their low eight bits.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Gives the eight in-memory bytes of a double, so a case holds exactly what a record stores for
// that value.
std::string DoubleBytes(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);  // little-endian machine, as the files
  return s;
}

// Gives the four bytes of a single, for number fields of size 4. 0.1f is not exactly 0.1, which
// the fixed case with eleven decimals makes visible.
std::string FloatBytes(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// Gives the four bytes of a signed 32-bit value, as used by day-count dates.
std::string Int32Bytes(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// The column text of `field` over `record`, which is the whole record.
std::string Decode(const TFieldRec& field, const std::string& record, TDEInfoRec& db,
                   const ExportOptions& options = ExportOptions()) {
  std::string out;
  // The record length is narrowed to 16 bits, so a record given here must stay below 65536 bytes.
  // The field's offset and size are measured against that length, which is how the past-record
  // cases get their empty columns.
  AppendFieldText(out, reinterpret_cast<const uint8_t*>(record.data()),
                  static_cast<uint16_t>(record.size()), field, options, db);
  return out;
}

// A database of the given version byte, with a Configuration form holding `pivot` when asked.
class Database {
 public:
  // Writes a database of the described shape into its own temporary folder. The path and
  // dictionary file are both set before Reload.
  Database(uint8_t versionByte, bool withConfiguration, uint8_t pivot) {
    detest::DatabaseSpec desc;
    desc.VersionByte = versionByte;
    desc.WithConfiguration = withConfiguration;
    desc.CenturyPivot = pivot;
    db.SetDatabasePath(detest::WriteDatabase(folder.Path(), desc));
    db.SetDictionaryFile(desc.DictionaryFile);
    db.Reload();
  }
  // Declared before db, so the folder is built first and destroyed after db, and it outlives
  // everything db may refer to.
  detest::TempFolder folder;
  TDEInfoRec db;
};

// ---------------------------------------------------------------- Numbers

struct NumberCase {
  const char* name;
  TFieldRec field;
  std::string bytes;
  // Chooses how a number holding the null pattern prints; rows that differ only here show what the
  // option changes.
  TNullNumber nullNumber;
  const char* expected;
};

// Sub-type 0. In the cases, sizes 1 and 2 read unsigned (0xFB 0xFF gives 65531), size 4 reads
// signed (gives -5), and size 8 reads a double truncated toward zero. Size 3 gives an empty column
// unless it holds the null pattern.
TFieldRec Integer(uint8_t size) { return Field(kFieldNumber, 0, size); }
// Sub-type 1. The cases fit length − integer digits − 1 decimals: 9−6−1 gives 2 (3.14159 →
// "3.14"), 7−6−1 gives 0 (12.5 → "13"), 14−2−1 gives 11. A negative count, 5−6−1, switches to
// exponent form.
TFieldRec Fixed(uint8_t size, uint8_t length, uint8_t integerDigits) {
  return Field(kFieldNumber, 0, size, 1, length, integerDigits);
}
// Sub-type 2, written as a mantissa and a signed four-digit exponent. A length of 12 gives three
// mantissa decimals (1234.5 → "1.235E+0003") and 10 gives one.
TFieldRec Floating(uint8_t size, uint8_t length) { return Field(kFieldNumber, 0, size, 2, length); }

// Zero prints a null number as "0" and Blank as an empty column. A stored 0 that is not the null
// pattern still prints "0" under Blank, as in ByteZero.
const TNullNumber Zero = TNullNumber::Zero;
const TNullNumber Blank = TNullNumber::Blank;
// An integer field of size 8 gives an empty column for infinity or NaN, while a floating field
// writes "+Inf" and "Nan".
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A null pattern has the top byte 0x80 and every other byte zero: 0x00 0x80 for a word, 0x80 for a
// byte, four bytes ending 0x80 for a long. A single extra set bit, as in 0x01 … 0x80, makes an
// ordinary value, −2147483647. A double must fit a signed 64-bit integer: −2^63 prints, while 2^63
// and 1e300 give empty columns. Fixed and floating fields of size 2 give empty columns.
const NumberCase kNumberCases[] = {
    {"Word0080NullZero", Integer(2), Bytes({0x00, 0x80}), Zero, "0"},
    {"Word0080NullBlank", Integer(2), Bytes({0x00, 0x80}), Blank, ""},
    {"WordNotSignExtended", Integer(2), Bytes({0xFB, 0xFF}), Zero, "65531"},
    {"LongSigned", Integer(4), Bytes({0xFB, 0xFF, 0xFF, 0xFF}), Zero, "-5"},
    {"LongNull", Integer(4), Bytes({0x00, 0x00, 0x00, 0x80}), Blank, ""},
    {"LongNotNullWhenOtherByteSet", Integer(4), Bytes({0x01, 0x00, 0x00, 0x80}), Zero, "-2147483647"},
    {"Byte80Null", Integer(1), Bytes({0x80}), Zero, "0"},
    {"Byte80NullBlank", Integer(1), Bytes({0x80}), Blank, ""},
    {"Byte7F", Integer(1), Bytes({0x7F}), Zero, "127"},
    {"ByteUnsigned", Integer(1), Bytes({0xFF}), Zero, "255"},
    {"ByteZero", Integer(1), Bytes({0x00}), Blank, "0"},
    {"DoubleTruncatedNegative", Integer(8), DoubleBytes(-2.7), Zero, "-2"},
    {"DoubleTruncatedPositive", Integer(8), DoubleBytes(2.7), Zero, "2"},
    {"DoubleLowest64", Integer(8), DoubleBytes(-9223372036854775808.0), Zero, "-9223372036854775808"},
    {"DoubleAbove64Empty", Integer(8), DoubleBytes(9223372036854775808.0), Zero, ""},
    {"DoubleHugeEmpty", Integer(8), DoubleBytes(1e300), Zero, ""},
    {"DoubleInfinityEmpty", Integer(8), DoubleBytes(-kInf), Zero, ""},
    {"DoubleNaNEmpty", Integer(8), DoubleBytes(kNaN), Zero, ""},
    {"DoubleNull", Integer(8), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), Zero, "0"},
    {"IntegerOfThreeBytesEmpty", Integer(3), Bytes({1, 2, 3}), Zero, ""},
    {"IntegerOfThreeBytesNullFirst", Integer(3), Bytes({0, 0, 0x80}), Zero, "0"},
    {"FixedTwoDecimals", Fixed(8, 9, 6), DoubleBytes(3.14159), Zero, "3.14"},
    {"FixedNegativeToZero", Fixed(8, 9, 6), DoubleBytes(-0.001), Zero, "-0.00"},
    {"FixedWhole", Fixed(8, 9, 6), DoubleBytes(12.0), Zero, "12.00"},
    {"FixedNoDecimals", Fixed(8, 7, 6), DoubleBytes(12.5), Zero, "13"},
    {"FixedNegativeDecimalsUseExponent", Fixed(8, 5, 6), DoubleBytes(12.5), Zero, "1.3E+0001"},
    {"FixedSingleExactValue", Fixed(4, 14, 2), FloatBytes(0.1f), Zero, "0.10000000149"},
    {"FixedNull", Fixed(8, 9, 6), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), Blank, ""},
    {"FixedOfTwoBytesEmpty", Fixed(2, 9, 6), Bytes({1, 2}), Zero, ""},
    {"FloatingDouble", Floating(8, 12), DoubleBytes(1234.5), Zero, "1.235E+0003"},
    {"FloatingTwoDigits", Floating(8, 10), DoubleBytes(-0.000123), Zero, "-1.2E-0004"},
    {"FloatingSingle", Floating(4, 10), FloatBytes(1234.5f), Zero, "1.2E+0003"},
    {"FloatingInfinity", Floating(8, 12), DoubleBytes(kInf), Zero, "+Inf"},
    {"FloatingNaN", Floating(8, 12), DoubleBytes(kNaN), Zero, "Nan"},
    {"FloatingOfTwoBytesEmpty", Floating(2, 12), Bytes({1, 2}), Zero, ""},
};

// Each row of kNumberCases runs as its own test.
class NumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, Decodes) {
  const NumberCase& c = GetParam();
  // A database that was never loaded is enough here, since no number case needs anything from it.
  TDEInfoRec db;
  ExportOptions options;
  options.NullNumber = c.nullNumber;
  EXPECT_EQ(Decode(c.field, c.bytes, db, options), c.expected);
}

// The test names come from the case names, so those names must be unique and hold only letters,
// digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Cases, NumberTest, testing::ValuesIn(kNumberCases),
                         [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- Texts, times, choices, other kinds

struct PlainCase {
  const char* name;
  // Holds the kind, offset and stored size, laid over the whole record text that follows.
  TFieldRec field;
  std::string record;
  const char* expected;
};

// A one-byte choice whose stored value indexes Choices. 0 prints empty, and 1 and 2 print their
// texts. An index with no text prints "Choice_" and the number, as for 3 and 255 or for a field
// with no texts at all.
TFieldRec ChoiceOf3() {
  TFieldRec f = Field(kFieldChoice, 0, 1);
  f.Choices = {"", "Red", "Green"};
  return f;
}

// Texts are wrapped in double quotes with nothing inside escaped, cut at the first NUL and at the
// stored size, and high bytes pass unchanged. A field that does not fit wholly inside the record
// gives an empty column, quoted for text: offset 6 with size 8 needs 14 bytes, but the record has
// 10. Times put colons between the pairs of six unchecked bytes. Kinds 0, 6, 7 and 9 give empty
// columns here.
const PlainCase kPlainCases[] = {
    {"TextUpToNul", Field(kFieldText1, 0, 8), std::string("Smith\0\0\0", 8), "\"Smith\""},
    {"TextFillingItsSize", Field(kFieldText1, 0, 8), "ABCDEFGHIJ", "\"ABCDEFGH\""},
    {"TextUnescaped", Field(kFieldText2, 0, 6), "a\"b,c\r", "\"a\"b,c\r\""},
    {"TextAtOffset", Field(kFieldText1, 2, 3), "xxabcxx", "\"abc\""},
    {"TextFirstByteNul", Field(kFieldText1, 0, 4), std::string("\0abc", 4), "\"\""},
    {"TextHighBytesUnchanged", Field(kFieldText1, 0, 2), "\xE9\xFF", "\"\xE9\xFF\""},
    {"TextPastRecordEmptyQuoted", Field(kFieldText1, 6, 8), "0123456789", "\"\""},
    {"Time", Field(kFieldTime, 0, 6), "093005", "09:30:05"},
    {"TimeBytesUnchanged", Field(kFieldTime, 1, 6), "x9 3 0 ", "9 :3 :0 "},
    {"TimeFirstByteNul", Field(kFieldTime, 0, 6), std::string("\0" "93005", 6), ""},
    {"TimePastRecord", Field(kFieldTime, 5, 6), "0930050930", ""},
    {"ChoiceZero", ChoiceOf3(), Bytes({0}), ""},
    {"ChoiceFirst", ChoiceOf3(), Bytes({1}), "Red"},
    {"ChoiceLast", ChoiceOf3(), Bytes({2}), "Green"},
    {"ChoiceBeyond", ChoiceOf3(), Bytes({3}), "Choice_3"},
    {"ChoiceHighByte", ChoiceOf3(), Bytes({255}), "Choice_255"},
    {"ChoiceWithoutTexts", Field(kFieldChoice, 0, 1), Bytes({7}), "Choice_7"},
    {"ChoicePastRecord", Field(kFieldChoice, 3, 1), "abc", ""},
    {"Type6Empty", Field(6, 0, 4), "abcd", ""},
    {"Type7Empty", Field(7, 0, 4), "abcd", ""},
    {"Type9Empty", Field(9, 0, 4), "abcd", ""},
    {"Type0Empty", Field(0, 0, 4), "abcd", ""},
    {"NumberPastRecordEmpty", Field(kFieldNumber, 8, 4), "0123456789", ""},
    {"TextDatePastRecordEmpty", Field(kFieldDate, 5, 6), "0123311299", ""},
};

class PlainTest : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainTest, Decodes) {
  const PlainCase& c = GetParam();
  // A database that was never loaded serves again, since none of these kinds needs a loaded
  // database in these cases.
  TDEInfoRec db;
  EXPECT_EQ(Decode(c.field, c.record, db), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainTest, testing::ValuesIn(kPlainCases),
                         [](const testing::TestParamInfo<PlainCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- Text dates

struct TextDateCase {
  const char* name;
  // Six characters. A two-digit year at or above the pivot of 30 takes 19, and one below takes 20:
  // 30 → 1930, 29 → 2029, 05 → 2005. All blanks, all zeros, month 00 or a day starting with a
  // blank give an empty column. The year rows show which odd year texts pass through after "20"
  // and which give "Error".
  const char* stored;
  // Letters B (day, month, year), A (month, day, year) and M (year, month, day). Any other letter
  // acts as B, for stored and output order alike.
  char storedOrder;
  char outputOrder;
  const char* expected;
};

// With a century pivot of 30.
const TextDateCase kTextDateCases[] = {
    {"BritishToBritish", "311299", 'B', 'B', "31/12/1999"},
    {"BelowPivot", "010105", 'B', 'B', "01/01/2005"},
    {"ToMetric", "010105", 'B', 'M', "2005/01/01"},
    {"ToAmerican", "010105", 'B', 'A', "01/01/2005"},
    {"AmericanToBritish", "123199", 'A', 'B', "31/12/1999"},
    {"AmericanToAmerican", "123199", 'A', 'A', "12/31/1999"},
    {"MetricToBritish", "991231", 'M', 'B', "31/12/1999"},
    {"UnknownLettersAreBritish", "311299", 'Z', 'Q', "31/12/1999"},
    {"AtPivot", "311230", 'B', 'B', "31/12/1930"},
    {"JustBelowPivot", "311229", 'B', 'B', "31/12/2029"},
    {"SixBlanks", "      ", 'B', 'B', ""},
    {"SixZeros", "000000", 'B', 'B', ""},
    {"MonthZero", "310099", 'B', 'B', ""},
    {"DayBlankDigit", " 11299", 'B', 'B', ""},
    {"DayDigitBlankSortsAfter00", "1 1299", 'B', 'B', "1 /12/1999"},
    {"YearLetters", "3112AB", 'B', 'B', "Error"},
    {"YearDigitBlank", "31125 ", 'B', 'B', "Error"},
    {"YearTwoBlanks", "3112  ", 'B', 'B', "Error"},
    {"YearBlankDigit", "3112 5", 'B', 'B', "31/12/20 5"},
    {"YearHexDollar", "3112$1", 'B', 'B', "31/12/20$1"},
    {"YearHexX", "3112x1", 'B', 'B', "31/12/20x1"},
    {"YearHexUpperXAbovePivot", "3112XF", 'B', 'B', "31/12/20XF"},
    {"YearHexWithoutDigits", "3112 $", 'B', 'B', "Error"},
    {"YearNegative", "3112-1", 'B', 'B', "31/12/20-1"},
    {"YearPlus", "3112+5", 'B', 'B', "31/12/20+5"},
    {"YearSignAlone", "3112 -", 'B', 'B', "Error"},
};

class TextDateTest : public testing::TestWithParam<TextDateCase> {
 protected:
  // One database for every row: version 5, with a Configuration form holding pivot 30. It is
  // created before the first case and deleted after the last.
  static void SetUpTestSuite() { database = new Database(5, true, 30); }
  static void TearDownTestSuite() {
    delete database;
    database = nullptr;
  }
  static Database* database;
};
Database* TextDateTest::database = nullptr;

TEST_P(TextDateTest, Decodes) {
  const TextDateCase& c = GetParam();
  ExportOptions options;
  options.StoredDateOrder = c.storedOrder;
  options.OutputDates = c.outputOrder;
  // Offset 0, six bytes, sub-type 0: a date kept as text.
  EXPECT_EQ(Decode(Field(kFieldDate, 0, 6), c.stored, database->db, options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextDateTest, testing::ValuesIn(kTextDateCases),
                         [](const testing::TestParamInfo<TextDateCase>& info) { return info.param.name; });

TEST(TextDateDatabaseTest, WithoutConfigurationEveryYearIs19) {
  // With no Configuration form, 05 comes out as 1905 rather than 2005.
  Database database(5, false, 0);
  EXPECT_EQ(Decode(Field(kFieldDate, 0, 6), "010105", database.db), "01/01/1905");
}

TEST(TextDateDatabaseTest, UnreadablePivotGivesError) {
  Database database(5, true, 30);
  // The Configuration file is deleted after Reload, and the expected "Error" shows that the decode
  // looks for the pivot when a date needs a century.
  ASSERT_EQ(std::remove(database.folder.File(detest::kConfigurationFile).c_str()), 0);
  EXPECT_EQ(Decode(Field(kFieldDate, 0, 6), "010105", database.db), "Error");
  // No date at all needs no pivot.
  EXPECT_EQ(Decode(Field(kFieldDate, 0, 6), "000000", database.db), "");
}

TEST(TextDateDatabaseTest, DayCountSubTypeIsTextBeforeVersion5) {
  // At version byte 3, a date field of sub-type 1 still reads six text characters, while the
  // version-5 day-count cases read a 32-bit count.
  Database database(3, false, 0);
  EXPECT_EQ(Decode(Field(kFieldDate, 0, 6, 1), "311299", database.db), "31/12/1999");
}

// ---------------------------------------------------------------- Day counts

// Day counts are written in the user's short date format; the tables give the
// date, and the texts of the C locale are checked apart.
struct DayCountCase {
  const char* name;
  // Day 1 is 1 January 1776.
  int32_t dayCount;
  int year, month, day;  // year 0: an empty column
};

// Day 0 gives an empty column. Day 365 is 30 December 1776 and 366 is already 1 January 1777.
// Counting back, −1 is 30 December 1775. Dates run from −648304 (1 January of year 1) to 3003753
// (31 December 9999). One day beyond either end, and both int32 extremes, give empty columns.
const DayCountCase kDayCountCases[] = {
    {"ZeroEmpty", 0, 0, 0, 0},
    {"DayOne", 1, 1776, 1, 1},
    {"Day365", 365, 1776, 12, 30},
    {"Day366SkipsLastDayOf1776", 366, 1777, 1, 1},
    {"Day367", 367, 1777, 1, 2},
    {"LeapDay2000", 81873, 2000, 2, 29},
    {"MinusOne", -1, 1775, 12, 30},
    {"LastDayOfYear9999", 3003753, 9999, 12, 31},
    {"AfterYear9999Empty", 3003754, 0, 0, 0},
    {"FirstDayOfYear1", -648304, 1, 1, 1},
    {"BeforeYear1Empty", -648305, 0, 0, 0},
    {"LargestEmpty", std::numeric_limits<int32_t>::max(), 0, 0, 0},
    {"SmallestEmpty", std::numeric_limits<int32_t>::min(), 0, 0, 0},
};

class DayCountTest : public testing::TestWithParam<DayCountCase> {
 protected:
  // A version-5 database without a Configuration form; the day-count cases need no century pivot.
  static void SetUpTestSuite() { database = new Database(5, false, 0); }
  static void TearDownTestSuite() {
    delete database;
    database = nullptr;
  }
  static Database* database;
};
Database* DayCountTest::database = nullptr;

TEST_P(DayCountTest, Decodes) {
  const DayCountCase& c = GetParam();
  // The expected text comes from the platform's own short-date formatter, so each case holds in
  // any locale.
  const std::string expected = c.year == 0 ? "" : plat::FormatShortDate(c.year, c.month, c.day);
  // Two filler bytes come before the count, so the field's offset of 2 must be honoured.
  EXPECT_EQ(Decode(Field(kFieldDate, 2, 4, 1), "xx" + Int32Bytes(c.dayCount), database->db), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DayCountTest, testing::ValuesIn(kDayCountCases),
                         [](const testing::TestParamInfo<DayCountCase>& info) { return info.param.name; });

#ifndef _WIN32
// Under LC_ALL=C the short date format is mm/dd/yyyy.
class CLocaleDayCountTest : public testing::Test {
 protected:
  // Keeps a heap copy of LC_ALL, or null if it is unset, then forces "C" and reloads the platform
  // locale so the short date format is fixed.
  static void SetUpTestSuite() {
    const char* old = getenv("LC_ALL");
    savedLcAll = old ? new std::string(old) : nullptr;
    setenv("LC_ALL", "C", 1);
    plat::ReloadLocale();
  }
  // Restores LC_ALL, or removes it if it was unset, before reloading, so later suites run under
  // the locale they had before.
  static void TearDownTestSuite() {
    if (savedLcAll) {
      setenv("LC_ALL", savedLcAll->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    delete savedLcAll;
    savedLcAll = nullptr;
    plat::ReloadLocale();
  }
  static std::string* savedLcAll;
};
std::string* CLocaleDayCountTest::savedLcAll = nullptr;

TEST_F(CLocaleDayCountTest, Texts) {
  Database database(5, false, 0);
  const TFieldRec field = Field(kFieldDate, 0, 4, 1);
  // Under the C locale, month and day are padded to two digits and the year to four, so year 1
  // prints "0001".
  EXPECT_EQ(Decode(field, Int32Bytes(1), database.db), "01/01/1776");
  EXPECT_EQ(Decode(field, Int32Bytes(365), database.db), "12/30/1776");
  EXPECT_EQ(Decode(field, Int32Bytes(366), database.db), "01/01/1777");
  EXPECT_EQ(Decode(field, Int32Bytes(3003753), database.db), "12/31/9999");
  EXPECT_EQ(Decode(field, Int32Bytes(-648304), database.db), "01/01/0001");
}
#endif

// Reuses one TFieldDecoder over the counts 1, 1, 0, 366, 1. Each column must match its own record
// alone: the 0 leaves nothing between its semicolons, and the last 1 again prints 1776.
TEST_F(DayCountTest, OneDecoderGivesEachRecordItsOwnDate) {
  TDEInfoRec& db = database->db;
  ExportOptions options;
  TFieldDecoder decoder(options, db);
  const TFieldRec field = Field(kFieldDate, 0, 4, 1);
  TTextBuffer out;
  for (int32_t n : {1, 1, 0, 366, 1}) {
    const std::string record = Int32Bytes(n);
    // The length is 4, so each record is exactly the field.
    decoder.Append(out, reinterpret_cast<const uint8_t*>(record.data()), 4, field);
    out.Append(';');
  }
  const std::string first = plat::FormatShortDate(1776, 1, 1);
  EXPECT_EQ(std::string(out.Data(), out.Size()),
            first + ";" + first + ";;" + plat::FormatShortDate(1777, 1, 1) + ";" + first + ";");
}

TEST_F(DayCountTest, PastRecordEmpty) {
  // Only three of the four count bytes follow the filler: the record is 5 bytes, while the field
  // ends at byte 6.
  EXPECT_EQ(Decode(Field(kFieldDate, 2, 4, 1), "xx" + Int32Bytes(1).substr(0, 3), database->db), "");
}

}  // namespace
