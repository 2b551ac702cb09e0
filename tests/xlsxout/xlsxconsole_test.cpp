// End-to-end tests of the workbook: a console run with [Output] Format=XLSX,
// its log lines, and the workbook read back by openpyxl (check_workbook.py),
// a reader of its own, every value in its kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "consolefixture.h"
#include "dewriter.h"
#include "everykind.h"
#include "export/formats/xlsxwriter.h"
#include "export/formats/zipcheck.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::Field;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

constexpr uint16_t kLength = detest::kEveryKindLength;
// Accented letters and signs in every code page: é ä ß ¢ ╨ in 437, é ä ß ø ð in 850, ‚ „ á › Ð in 1252.
const char kAccented[] = "\x82\x84\xE1\x9B\xD0";

// Every field kind; record 2 deleted and empty, 3 to 5 holding values a cell cannot hold as their kind.
FormSpec EveryKindForm() {
  FormSpec form = detest::EveryKindForm("Every", {"red", "blue"});
  form.Records = {
      Record(kLength).Text(1, "00123").U8(13, 255).U16(14, 65531).I32(16, -5).F64(20, -2.7).F64(28, 3.14159)
          .F64(36, 1234.5).Text(44, "311299").I32(50, 90639).Text(54, "093005").U8(60, 2),
      Record(kLength, true).Text(1, "=1+2").NullNumber(13, 1).NullNumber(14, 2).NullNumber(16, 4)
          .NullNumber(20, 8).NullNumber(28, 8).NullNumber(36, 8).Text(44, "      ").I32(50, 0).U8(54, 0).U8(60, 0),
      Record(kLength).Text(1, "a\r\nb").U8(13, 0).U16(14, 0).I32(16, 0).F64(20, 1e30).F64(28, -0.001)
          .F64(36, std::numeric_limits<double>::infinity()).Text(44, "310299").I32(50, -800000).Text(54, "250000")
          .U8(60, 7),
      Record(kLength).Text(1, kAccented).U8(13, 1).U16(14, 1).I32(16, 1).F64(20, 1).F64(28, 1).F64(36, 1)
          .Text(44, "3112AB").I32(50, 1).Text(54, "000000").U8(60, 1),
      Record(kLength).Text(1, "say \"hi\"").U8(13, 7).U16(14, 300).I32(16, 2147483647).F64(20, 123456789012345678.0)
          .F64(28, 123456.78).F64(36, -0.001).Text(44, "150685").I32(50, 2).Text(54, "235959").U8(60, 0),
  };
  return form;
}

const char kOddForm[] = "Sales [2024]: Q1/Q2";

DatabaseSpec EveryKindDatabase() {
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  FormSpec odd;
  odd.Name = kOddForm;
  odd.FileName = "SALES.DBM";
  odd.RecordLength = 9;
  odd.Fields = {detest::TextField("Item", 1, 8)};
  // A text that looks like the workbook's escape of a character, and a control character.
  odd.Records = {Record(9).Text(1, "0042"), Record(9, true).Text(1, "gone"), Record(9).Text(1, "'quoted"),
                 Record(9).Text(1, "_x0041_"), Record(9).Text(1, "a\x01" "b\tc")};
  db.Forms = {EveryKindForm(), odd};
  return db;
}

// A cell as check_workbook.py expects it, in JSON.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
std::string S(const std::string& text) { return "{\"s\": " + Json(text) + "}"; }
std::string N(const std::string& number) { return "{\"n\": " + number + "}"; }
std::string D(const std::string& date) { return "{\"d\": \"" + date + "\"}"; }
std::string T(const std::string& time) { return "{\"t\": \"" + time + "\"}"; }
const std::string E = "null";

using Rows = std::vector<std::vector<std::string>>;

std::string Sheet(const std::string& name, const Rows& rows) {
  std::string out = "{\"name\": " + Json(name) + ", \"rows\": [";
  for (size_t r = 0; r < rows.size(); ++r) {
    out += r == 0 ? "[" : ", [";
    for (size_t c = 0; c < rows[r].size(); ++c) out += (c == 0 ? "" : ", ") + rows[r][c];
    out += "]";
  }
  return out + "]}";
}

struct CodePageCase {
  const char* Name;
  int CodePage;
  const char* AccentedUtf8;  // kAccented converted
  const char* HeadingUtf8;   // the last field's heading converted
};

const CodePageCase kCodePages[] = {
    {"437", 437, "\xC3\xA9\xC3\xA4\xC3\x9F\xC2\xA2\xE2\x95\xA8", "Stra\xC3\x9F" "e_\"1\""},
    {"850", 850, "\xC3\xA9\xC3\xA4\xC3\x9F\xC3\xB8\xC3\xB0", "Stra\xC3\x9F" "e_\"1\""},
    {"1252", 1252, "\xE2\x80\x9A\xE2\x80\x9E\xC3\xA1\xE2\x80\xBA\xC3\x90", "Stra\xC3\xA1" "e_\"1\""},
};

// The workbook of EveryKindDatabase in a code page, as it must read back.
std::string ExpectedWorkbook(const CodePageCase& c) {
  const Rows every = {
      {S("Name"), S("Small"), S("Word"), S("Long"), S("Big"), S("Price"), S("Ratio"), S("Born"), S("Paid"), S("At"),
       S("Kind"), S("Odd"), S(c.HeadingUtf8), S("_deleted")},
      {S("00123"), N("255"), N("65531"), N("-5"), N("-2"), N("3.14"), N("1234.5"), D("1999-12-31"), D("2024-02-29"),
       T("09:30:05"), S("blue"), E, E, N("0")},
      {S("=1+2"), E, E, E, E, E, E, E, E, E, E, E, E, N("1")},
      // An 8-byte integer beyond the 64-bit range and a day count before year 1: their stored numbers.
      {S("a\r\nb"), N("0"), N("0"), N("0"), S("1e+30"), N("0"), S("+Inf"), S("310299"), S("-800000"), S("25:00:00"),
       S("Choice_7"), E, E, N("0")},
      {S(c.AccentedUtf8), N("1"), N("1"), N("1"), N("1"), N("1"), N("1"), S("3112AB"), S("1776-01-01"), T("00:00:00"),
       S("red"), E, E, N("0")},
      {S("say \"hi\""), N("7"), N("300"), N("2147483647"), S("123456789012345680"), N("123456.78"), N("-0.001"),
       D("1985-06-15"), S("1776-01-02"), T("23:59:59"), E, E, E, N("0")},
  };
  const Rows odd = {{S("Item")}, {S("0042")}, {S("'quoted")}, {S("_x0041_")}, {S("a\x01" "b\tc")}};
  // The last sheet: both forms, the values kept as text named by their field and kind.
  const std::string exportSheet =
      "{\"name\": \"Export\", \"database\": \"Every\", \"forms\": [[\"Every\", \"Every\", 4, 1, 9], "
      "[\"Sales [2024]: Q1/Q2\", \"Sales _2024__ Q1_Q2\", 4, 0, 0]], \"warnings\": ["
      "\"Every.Big: 2 numbers that do not fit kept as text\", \"Every.Ratio: 1 number that does not fit kept as text\", "
      "\"Every.Born: 2 impossible dates kept as text\", \"Every.Paid: 1 impossible date kept as text\", "
      "\"Every.Paid: 2 dates before 1900-03-01 kept as text\", \"Every.At: 1 impossible time kept as text\"]}";
  return "{\"title\": \"Every\", \"export\": " + exportSheet + ", \"sheets\": [" + Sheet("Every", every) + ", " +
         Sheet("Sales _2024__ Q1_Q2", odd) + "]}";
}

class XlsxConsoleTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    if (!XlsxAvailable()) GTEST_SKIP() << "no libxlsxwriter in this build";
    ConsoleFixture::SetUp();
  }

  int Run(const std::string& script) { return RunScript(script); }
  std::string Script(const std::string& database, const std::string& output, const std::string& tables) const {
    return ConsoleFixture::Script("Every", tables, output, database);
  }
  // Runs check_workbook.py with `args`; its output, and its status in `status`.
  std::string Checker(const std::string& args, int& status) const {
    const std::string output = root_.File("checker.txt");
    const std::string command = std::string(VELDRUNE_PYTHON3) + " " + VELDRUNE_CHECK_WORKBOOK + " " + args + " > '" +
                                output + "' 2>&1";
    status = std::system(command.c_str());
    return detest::ReadFile(output);
  }
};

TEST_F(XlsxConsoleTest, EveryValueReadsBackInItsKindInEachCodePage) {
  for (const CodePageCase& c : kCodePages) {
    SCOPED_TRACE(c.Name);
    detest::WriteDatabase(DbFolder(), EveryKindDatabase());
    const std::string codePage = "CodePage=" + std::to_string(c.CodePage) + "\n";
    ASSERT_EQ(Run(Script(codePage, "Format=XLSX\nDelimiter=;\nDeletedColumn=No\n",
                         std::string("Every=All\n") + kOddForm + "=Live\n")),
              0)
        << err_;
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"Every.xlsx"});
    EXPECT_EQ(LogTail(), (std::vector<std::string>{"Code Page: " + std::to_string(c.CodePage), "Deleted Column: No", "Format: XLSX",
                                                   "Ignored for XLSX: Delimiter, DeletedColumn",
                                                   "Exporting Table: Every=All", "Values kept as text: 9",
                                                   std::string("Exporting Table: ") + kOddForm + "=Live",
                                                   std::string("Sheet name: ") + kOddForm +
                                                       " written as Sales _2024__ Q1_Q2"}));
    EXPECT_NE(err_.find("Warning: Every: 9 values kept as text"), std::string::npos) << err_;

    const std::string expected = root_.File("expected.json");
    detest::WriteFile(expected, ExpectedWorkbook(c));
    int status = 0;
    const std::string problems = Checker("cells '" + OutFolder() + "Every.xlsx' '" + expected + "'", status);
    EXPECT_EQ(status, 0) << problems;
    EXPECT_EQ(problems, "");
  }
}

// The rows of each sheet of a workbook, as check_workbook.py counts them.
TEST_F(XlsxConsoleTest, AFormOfMoreRecordsThanASheetHoldsGoesOnInASecondSheet) {
  constexpr int32_t kRecords = 1100000;
  DatabaseSpec desc;
  desc.Title = "Every";
  desc.VersionByte = 5;
  FormSpec big;
  big.Name = "Big";
  big.FileName = "BIG.DBM";
  big.RecordLength = 3;
  big.Fields = {Field("Number", 3, 1, 2)};
  big.RecordCount = kRecords;
  big.WriteDataFile = false;
  desc.Forms = {big};
  detest::WriteDatabase(DbFolder(), desc);
  std::string data(static_cast<size_t>(kRecords) * 3, '\0');
  for (int32_t i = 0; i < kRecords; ++i) {
    data[static_cast<size_t>(i) * 3 + 1] = static_cast<char>(i & 0xFF);
    data[static_cast<size_t>(i) * 3 + 2] = static_cast<char>((i >> 8) & 0x7F);
  }
  detest::WriteFile(DbFolder() + detest::ReaderFileName(big, desc.VersionByte), data);

  ASSERT_EQ(Run(Script("", "Format=XLSX\n", "Big=Live\n")), 0) << err_;
  EXPECT_EQ(LogTail(), (std::vector<std::string>{"Format: XLSX", "Exporting Table: Big=Live", "Sheet continued: Big on Big (2)"}));
  int status = 0;
  const std::string rows = Checker("rows '" + OutFolder() + "Every.xlsx'", status);
  ASSERT_EQ(status, 0) << rows;
  // Each sheet with its heading row: 1,048,575 records and the remaining 51,425.
  // The last sheet, "Export": 4 facts, the forms' heading, one form, "Warnings", "None".
  EXPECT_EQ(rows, "Big\t1048576\nBig (2)\t51426\nExport\t8\n");
  EXPECT_EQ(1048576 - 1 + 51426 - 1, kRecords);
}

// A form whose headings repeat once made as the lossless text makes them,
// values of every kind, a note of two lines, a deleted record.
DatabaseSpec PeopleDatabase(const std::string& title) {
  DatabaseSpec db;
  db.Title = title;
  db.VersionByte = 5;
  FormSpec form;
  form.Name = "People";
  form.FileName = "PEOPLE.DBM";
  form.RecordLength = 60;
  form.Fields = {Field("A B", 1, 1, 10),  Field("A_B", 3, 11, 4),     Field("_deleted", 1, 15, 5),
                 Field("When", 4, 20, 6), Field("At", 5, 26, 6),      Field("Price", 3, 32, 8, 1, 9, 6),
                 Field("Note", 1, 40, 20)};
  form.Records = {
      Record(60).Text(1, "Smith").I32(11, 42).Text(15, "no").Text(20, "311299").Text(26, "093005").F64(32, 3.14159)
          .Text(40, "line one\r\nline two"),
      Record(60, true).Text(1, "Jones").I32(11, -7).Text(15, "yes").Text(20, "150685").Text(26, "235959")
          .F64(32, 10.5).Text(40, "single"),
      Record(60).Text(1, "Brown").I32(11, 0).Text(20, "010190").Text(26, "000000").F64(32, 0),
  };
  db.Forms = {form};
  return db;
}

TEST_F(XlsxConsoleTest, TheWorkbookIsMadeForPeopleAndPandasReadsTheValuesOfTheLosslessText) {
  detest::WriteDatabase(DbFolder(), PeopleDatabase("Every"));
  ASSERT_EQ(Run(Script("", "Format=XLSX\n", "People=All\n")), 0) << err_;
  ASSERT_EQ(Run(Script("", "Encoding=UTF-8\nQuoting=RFC4180\nDates=ISO\nDeletedColumn=Yes\n", "People=All\n")), 0)
      << err_;
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"Every.xlsx", "People.csv"}));
  // The lossless text's headings: each once, as in the workbook.
  const std::string text = detest::ReadFile(OutFolder() + "People.csv");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "\"A_B\",\"A_B_2\",\"_deleted_2\",\"When\",\"At\",\"Price\",\"Note\",\"_deleted\"");

  const Rows people = {
      {S("A_B"), S("A_B_2"), S("_deleted_2"), S("When"), S("At"), S("Price"), S("Note"), S("_deleted")},
      {S("Smith"), N("42"), S("no"), D("1999-12-31"), T("09:30:05"), N("3.14"), S("line one\r\nline two"), N("0")},
      {S("Jones"), N("-7"), S("yes"), D("1985-06-15"), T("23:59:59"), N("10.5"), S("single"), N("1")},
      {S("Brown"), N("0"), E, D("1990-01-01"), T("00:00:00"), N("0"), E, N("0")},
  };
  const std::string expected = root_.File("expected.json");
  detest::WriteFile(expected, "{\"title\": \"Every\", \"export\": {\"name\": \"Export\", \"database\": \"Every\", "
                              "\"forms\": [[\"People\", \"People\", 2, 1, 0]], \"warnings\": []}, \"sheets\": [" +
                                  Sheet("People", people) + "]}");
  int status = 0;
  std::string problems = Checker("cells '" + OutFolder() + "Every.xlsx' '" + expected + "'", status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");
  problems = Checker("pandas '" + OutFolder() + "Every.xlsx' People '" + OutFolder() + "People.csv'", status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");
}

// The workbook of the bundled sample and of a database of every field kind read
// back by pandas and by LibreOffice (headless, converting each sheet to CSV):
// each sheet holds the values of the lossless text of its form.
struct ReadBackCase {
  const char* Name;
  bool Sample;  // the bundled sample, else EveryKindDatabase
  const char* Database;
  const char* Tables;
  std::vector<std::pair<std::string, std::string>> Sheets;  // each sheet and its lossless text
};

const ReadBackCase kReadBackCases[] = {
    {"Sample", true, "Harbour Supplies", "Customers=All\nOrders=All\nProducts/Parts=All\n",
     {{"Customers", "Customers.csv"}, {"Orders", "Orders.csv"}, {"Products_Parts", "ProductsParts.csv"}}},
    {"EveryKind", false, "Every", "Every=All\nSales [2024]: Q1/Q2=All\n",
     {{"Every", "Every.csv"}, {"Sales _2024__ Q1_Q2", "Sales [2024]: Q1Q2.csv"}}},
};

void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.Name; }

class XlsxReadBackTest : public XlsxConsoleTest, public testing::WithParamInterface<ReadBackCase> {};

TEST_P(XlsxReadBackTest, PandasAndLibreOfficeReadTheValuesOfTheLosslessText) {
  const ReadBackCase& c = GetParam();
  if (!c.Sample) detest::WriteDatabase(DbFolder(), EveryKindDatabase());
  const std::string head = "[Database]\nPath=" + (c.Sample ? std::string(VELDRUNE_SAMPLE_FOLDER) : DbFolder()) +
                           "\nName=" + c.Database + "\nCodePage=437\n[Output]\nPath=" + OutFolder() + "\n";
  // The lossless text, as --lossless writes its script.
  ASSERT_EQ(Run(head + "Encoding=UTF-8\nQuoting=RFC4180\nDates=ISO\nDeletedColumn=Yes\nNullNumber=Blank\n[Tables]\n" +
                c.Tables),
            0)
      << err_;
  ASSERT_EQ(Run(head + "Format=XLSX\n[Tables]\n" + c.Tables), 0) << err_;
  const std::string workbook = OutFolder() + c.Database + ".xlsx";
  std::string pairs;
  for (const auto& [sheet, text] : c.Sheets) {
    SCOPED_TRACE(sheet);
    ASSERT_TRUE(fs::exists(OutFolder() + text)) << testing::PrintToString(OutFiles());
    int status = 0;
    const std::string problems =
        Checker("pandas '" + workbook + "' '" + sheet + "' '" + OutFolder() + text + "'", status);
    EXPECT_EQ(status, 0) << problems;
    EXPECT_EQ(problems, "");
    pairs += " '" + sheet + "' '" + OutFolder() + text + "'";
  }
  int status = 0;
  const std::string problems = Checker("libreoffice '" + workbook + "'" + pairs, status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(Databases, XlsxReadBackTest, testing::ValuesIn(kReadBackCases),
                         [](const testing::TestParamInfo<ReadBackCase>& info) { return info.param.Name; });

// A number is a number cell when a cell holds it exactly (at most 15 significant
// digits), a date one from 1900-03-01 on; each of the others is text, counted.
TEST_F(XlsxConsoleTest, NumbersOfAtMost15SignificantDigitsAndDatesFromMarch1900AreCellsOfTheirKind) {
  const struct {
    double Big;       // an 8-byte integer
    double Tenth;     // 19 decimals
    int32_t Day;      // a day count: 1 January 1776 and the days after it
    float Single;     // a 4-byte real: its shortest decimal, in the workbook and the lossless text
    std::string BigCell, TenthCell, DayCell, SingleText;
  } kCases[] = {
      {9e15, 0.1, 45290, -0.000123f, N("9000000000000000"), N("0.1"), S("1900-01-01"), "-0.000123"},
      {123456789012345678.0, 0.12345678901234568, 45348, 0.1f, S("123456789012345680"), S("0.1234567890123456770"),
       S("1900-02-28"), "0.1"},
      {999999999999999.0, 2.5, 45349, 16777217.0f, N("999999999999999"), N("2.5"), D("1900-03-01"), "16777216"},
      {1234567890123456.0, 0.3, 45289, 3.4028235e38f, S("1234567890123456"), N("0.3"), S("1899-12-31"),
       "3.4028235e+38"},
      {-5e17, 0.5, 90639, 1.4e-45f, N("-500000000000000000"), N("0.5"), D("2024-02-29"), "1e-45"},
  };
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  FormSpec form;
  form.Name = "Cases";
  form.FileName = "CASES.DBM";
  form.RecordLength = 25;
  form.Fields = {Field("Big", 3, 1, 8), Field("Tenth", 3, 9, 8, 1, 21, 1), Field("Paid", 4, 17, 4, 1),
                 Field("Single", 3, 21, 4, 2, 12)};
  Rows rows = {{S("Big"), S("Tenth"), S("Paid"), S("Single")}};
  std::string singles = "\"Single\"\r\n";
  for (const auto& c : kCases) {
    form.Records.push_back(Record(25).F64(1, c.Big).F64(9, c.Tenth).I32(17, c.Day).F32(21, c.Single));
    rows.push_back({c.BigCell, c.TenthCell, c.DayCell, N(c.SingleText)});
    singles += c.SingleText + "\r\n";
  }
  db.Forms = {form};
  detest::WriteDatabase(DbFolder(), db);
  ASSERT_EQ(Run(Script("", "Format=XLSX\n", "Cases=Live\n")), 0) << err_;
  EXPECT_EQ(LogTail(), (std::vector<std::string>{"Format: XLSX", "Exporting Table: Cases=Live", "Values kept as text: 6"}));
  const std::string expected = root_.File("expected.json");
  detest::WriteFile(expected, "{\"export\": {\"name\": \"Export\", \"database\": \"Every\", "
                              "\"forms\": [[\"Cases\", \"Cases\", 5, 0, 6]], \"warnings\": ["
                              "\"Cases.Big: 2 numbers that do not fit kept as text\", "
                              "\"Cases.Tenth: 1 number that does not fit kept as text\", "
                              "\"Cases.Paid: 3 dates before 1900-03-01 kept as text\"]}, \"sheets\": [" +
                                  Sheet("Cases", rows) + "]}");
  int status = 0;
  const std::string problems = Checker("cells '" + OutFolder() + "Every.xlsx' '" + expected + "'", status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");

  // The lossless text gives each 4-byte real with the same digits.
  ASSERT_EQ(Run(Script("", "Encoding=UTF-8\nQuoting=RFC4180\n", "Cases=Live\n")), 0) << err_;
  std::istringstream text(detest::ReadFile(OutFolder() + "Cases.csv"));
  std::string lastColumn;
  for (std::string line; std::getline(text, line, '\n');) lastColumn += line.substr(line.rfind(',') + 1) + "\n";
  EXPECT_EQ(lastColumn, singles);
}

// A number column is as wide as its widest number of the first rows as its
// format shows it, whatever the field's length (0 or too small: no "###").
TEST_F(XlsxConsoleTest, NumbersWidenTheirColumnsAsShown) {
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  FormSpec form;
  form.Name = "Wide";
  form.FileName = "WIDE.DBM";
  form.RecordLength = 21;
  FieldSpec count = Field("Count", 3, 1, 4, 0, 2);        // a length of 2
  FieldSpec price = Field("Price", 3, 5, 8, 1, 4, 2);     // a length of 4, one decimal
  FieldSpec ratio = Field("Ratio", 3, 13, 8, 2);
  ratio.Length = 0;                                       // no length
  form.Fields = {count, price, ratio};
  form.Records = {Record(21).I32(1, 7).F64(5, 1.5).F64(13, 2),
                  Record(21).I32(1, -2147483647).F64(5, 123456789.5).F64(13, -1.2345678901234e-100)};
  db.Forms = {form};
  detest::WriteDatabase(DbFolder(), db);
  ASSERT_EQ(Run(Script("", "Format=XLSX\n", "Wide=Live\n")), 0) << err_;
  const Rows rows = {{S("Count"), S("Price"), S("Ratio")},
                     {N("7"), N("1.5"), N("2")},
                     {N("-2147483647"), N("123456789.5"), N("-1.2345678901234e-100")}};
  // check_workbook.py holds each column's width against its widest cell as shown.
  const std::string expected = root_.File("expected.json");
  detest::WriteFile(expected, "{\"title\": \"Every\", \"sheets\": [" + Sheet("Wide", rows) +
                                  "], \"export\": {\"name\": \"Export\", \"database\": \"Every\", "
                                  "\"forms\": [[\"Wide\", \"Wide\", 2, 0, 0]], \"warnings\": []}}");
  int status = 0;
  const std::string problems = Checker("cells '" + OutFolder() + "Every.xlsx' '" + expected + "'", status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");
}

// A fixed-point value of more than 17 decimals keeps its digits in the lossless
// text, the PostgreSQL script and the workbook; the original text as it always was.
TEST_F(XlsxConsoleTest, FixedPointValuesOfManyDecimalsKeepTheirDigitsInEveryNewOutput) {
  const struct {
    double Value;
    const char* Text;      // the lossless text and the PostgreSQL script, 19 decimals
    const char* Original;  // the original text output
    std::string Cell;
  } kCases[] = {
      {1e-19, "0.0000000000000000001", "0.0000000000000000000", N("1e-19")},
      {-1e-19, "-0.0000000000000000001", "-0.0000000000000000000", N("-1e-19")},
      {0.1, "0.1000000000000000060", "0.1000000000000000100", N("0.1")},
      {0.012345678901234567, "0.0123456789012345667", "0.0123456789012345700", S("0.0123456789012345667")},
      {5e-20, "0.0000000000000000000", "0.0000000000000000000", N("0")},
      {1.1, "1.1000000000000000900", "1.1000000000000000900", N("1.1")},
      {9.5, "9.5000000000000000000", "9.5000000000000000000", N("9.5")},
  };
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  FormSpec form;
  form.Name = "Tiny";
  form.FileName = "TINY.DBM";
  form.RecordLength = 9;
  form.Fields = {Field("Tiny", 3, 1, 8, 1, 21, 1)};  // 19 decimals
  Rows rows = {{S("Tiny")}};
  std::string text = "\"Tiny\"\r\n", original = text;
  long long kept = 0;
  for (const auto& c : kCases) {
    form.Records.push_back(Record(9).F64(1, c.Value));
    rows.push_back({c.Cell});
    text += std::string(c.Text) + "\r\n";
    original += std::string(c.Original) + "\r\n";
    kept += c.Cell.find("\"s\"") != std::string::npos ? 1 : 0;
  }
  db.Forms = {form};
  detest::WriteDatabase(DbFolder(), db);
  ASSERT_EQ(Run(Script("", "Encoding=UTF-8\nQuoting=RFC4180\n", "Tiny=Live\n")), 0) << err_;
  EXPECT_EQ(detest::ReadFile(OutFolder() + "Tiny.csv"), text);
  ASSERT_EQ(Run(Script("", "", "Tiny=Live\n")), 0) << err_;
  EXPECT_EQ(detest::ReadFile(OutFolder() + "Tiny.csv"), original);
  ASSERT_EQ(Run(Script("", "Format=PostgreSQL\n", "Tiny=Live\n")), 0) << err_;
  const std::string script = detest::ReadFile(OutFolder() + "Every.sql");
  for (const auto& c : kCases) EXPECT_NE(script.find(std::string(c.Text) + "\n"), std::string::npos) << c.Text;
  ASSERT_EQ(Run(Script("", "Format=XLSX\n", "Tiny=Live\n")), 0) << err_;
  const std::string expected = root_.File("expected.json");
  detest::WriteFile(expected, "{\"export\": {\"name\": \"Export\", \"database\": \"Every\", \"forms\": [[\"Tiny\", "
                              "\"Tiny\", " + std::to_string(std::size(kCases)) + ", 0, " + std::to_string(kept) +
                                  "]], \"warnings\": [\"Tiny.Tiny: 1 number that does not fit kept as text\"]}, "
                                  "\"sheets\": [" + Sheet("Tiny", rows) + "]}");
  int status = 0;
  const std::string problems = Checker("cells '" + OutFolder() + "Every.xlsx' '" + expected + "'", status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");
}

// A database name that would make a hidden, odd or empty file name.
TEST_F(XlsxConsoleTest, AnyDatabaseNameGivesAPlainWorkbookName) {
  const struct {
    const char* Title;
    const char* File;
  } cases[] = {{"..", "__.xlsx"}, {".hidden", "_hidden.xlsx"}, {"a/b", "ab.xlsx"}, {"Dots...", "Dots___.xlsx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    fs::remove_all(DbFolder());
    fs::remove_all(OutFolder());
    fs::create_directories(DbFolder());
    fs::create_directories(OutFolder());
    detest::WriteDatabase(DbFolder(), PeopleDatabase(c.Title));
    const std::string script = "[Database]\nPath=" + DbFolder() + "\nName=" + c.Title + "\n[Output]\nPath=" +
                               OutFolder() + "\nFormat=XLSX\n[Tables]\nPeople=All\n";
    ASSERT_EQ(Run(script), 0) << err_;
    EXPECT_EQ(OutFiles(), std::vector<std::string>{c.File});
  }
}

// The finished workbook read back: whole, or the first thing that is not.
TEST_F(XlsxConsoleTest, AWorkbookThatIsNotWholeIsToldWhy) {
  detest::WriteDatabase(DbFolder(), PeopleDatabase("Every"));
  ASSERT_EQ(Run(Script("", "Format=XLSX\n", "People=All\n")), 0) << err_;
  const std::string good = detest::ReadFile(OutFolder() + "Every.xlsx");
  // The People sheet (heading and 3 records, each with its _deleted cell) and the Export sheet.
  const std::vector<TSheetCheck> sheets = {{4, true, 0}, {9, false, 0}};
  const std::string path = root_.File("copy.xlsx");
  // A copy whose sheet is cut after its third row but zipped whole again, as
  // libxlsxwriter zips a working file that a failed write cut short.
  const std::string rezip = std::string(VELDRUNE_PYTHON3) +
                            " -c \"import sys, zipfile\n"
                            "src = zipfile.ZipFile(sys.argv[1])\n"
                            "out = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)\n"
                            "for i in src.infolist():\n"
                            "    data = src.read(i.filename)\n"
                            "    if i.filename == 'xl/worksheets/sheet1.xml':\n"
                            "        data = data[:data.index(b'</row>', data.index(b'</row>') + 1) + 6]\n"
                            "    out.writestr(i, data)\n"
                            "out.close()\n\" '" +
                            OutFolder() + "Every.xlsx' '" + path + "'";
  const struct {
    const char* Name;
    std::function<void()> Make;
    std::vector<TSheetCheck> Sheets;
    const char* Problem;  // the start of the problem; empty: whole
  } cases[] = {
      {"whole", [&] { detest::WriteFile(path, good); }, sheets, ""},
      {"cut in half", [&] { detest::WriteFile(path, good.substr(0, good.size() / 2)); }, sheets,
       "the end of its central directory is missing"},
      {"a byte changed", [&] {
         std::string bad = good;
         bad[bad.size() / 3] = static_cast<char>(bad[bad.size() / 3] ^ 0x55);
         detest::WriteFile(path, bad);
       },
       sheets, "the entry "},
      {"a sheet cut and zipped again", [&] { ASSERT_EQ(std::system(rezip.c_str()), 0); }, sheets,
       "xl/worksheets/sheet1.xml is cut off"},
      {"rows missing", [&] { detest::WriteFile(path, good); }, {{5, true, 0}, {9, false, 0}},
       "xl/worksheets/sheet1.xml holds 4 of its 5 rows"},
      {"a sheet missing", [&] { detest::WriteFile(path, good); }, {{4, true, 0}, {9, false, 0}, {1, false, 0}},
       "xl/worksheets/sheet3.xml is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    const std::string problem = WorkbookProblem(path, c.Sheets);
    if (std::string(c.Problem).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind(c.Problem, 0), 0u) << problem;
    }
  }
}

TEST(XmlEndsWhole, TellsAWholeXmlTextFromOneCutOff) {
  const struct {
    const char* Head;
    const char* Tail;
    bool Whole;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<worksheet a=\"1\"><sheetData>", "</sheetData></worksheet>\n", true},
      {"<?xml version=\"1.0\"?>\n<worksheet a=\"1\"><sheetData>", "<c r=\"A1\" s=\"1\"/>", false},
      {"<?xml version=\"1.0\"?><cp:coreProperties x=\"y\">", "</cp:coreProperties>", true},
      {"<?xml version=\"1.0\"?><Types/>", "<Types/>", true},
      {"<?xml version=\"1.0\"?><Types><Default/>", "<Default/>", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEndsWhole(c.Head, c.Tail), c.Whole) << c.Head << " ... " << c.Tail;
}

}  // namespace
