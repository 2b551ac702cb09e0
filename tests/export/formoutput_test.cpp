// Export of one form: entries, selection, output names, heading, records, failures.
#include "export/core/formoutput.h"
#include "export/core/columnplan.h"
#include "export/core/tableentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "common/errors.h"
#include "common/genutils.h"

namespace {

using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

// Shared by the form and every record built for it.
constexpr uint16_t kOrdersLength = 16;

// Orders: Name (text, bytes 1-7), Qty (2-byte integer, 8-9), Date (text date, 10-15).
// Records: Apple live, Pear deleted (0x01), Plum live (0xFE, Qty null), Fig deleted (0xFF).
FormSpec Orders(const std::string& name = "Orders") {
  FormSpec f;
  f.Name = name;
  f.FileName = "ORDERS.DBM";
  f.RecordLength = kOrdersLength;
  FieldSpec date = detest::TextField("Date", 10, 6);
  date.Type = 4;
  f.Fields = {detest::TextField("Name", 1, 7), detest::NumberField("Qty", 8, 2), date};
  f.Records = {
      Record(kOrdersLength).Status(0x00).Text(1, "Apple").U16(8, 3).Text(10, "010105"),
      Record(kOrdersLength).Status(0x01).Text(1, "Pear").U16(8, 5).Text(10, "000000"),
      Record(kOrdersLength).Status(0xFE).Text(1, "Plum").NullNumber(8, 2).Text(10, "311299"),
      Record(kOrdersLength).Status(0xFF).Text(1, "Fig").U16(8, 7).Text(10, "3112AB"),
  };
  return f;
}

// Heading names are quoted, and "Date" becomes DATE_.
const char kOrdersHeading[] = "\"Name\",\"Qty\",\"DATE_\"\r\n";
// 05 comes out as 1905, as for a database without a pivot. Plum's null Qty prints 0 under the
// default options, Pear's 000000 date prints empty, and Fig's 3112AB prints Error.
const char kApple[] = "\"Apple\",3,01/01/1905\r\n";
const char kPear[] = "\"Pear\",5,\r\n";
const char kPlum[] = "\"Plum\",0,31/12/1999\r\n";
const char kFig[] = "\"Fig\",7,Error\r\n";

class ExportTest : public testing::Test {
 protected:
  // Writes a version-5 database holding the given forms and loads it. Open also sets OutputFolder,
  // so a test that changes that option does so after Open.
  void Open(std::vector<FormSpec> forms) {
    detest::DatabaseSpec desc;
    desc.VersionByte = 5;
    desc.Forms = std::move(forms);
    db_.SetDatabasePath(detest::WriteDatabase(dbFolder_.Path(), desc));
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    options_.OutputFolder = OutFolder();
  }
  // The output folder as the system keeps folders: ending in PathDelim.
  std::string OutFolder() const {
    // Drops the last character of Path and appends PathDelim, so Path must end in exactly one
    // separator.
    const std::string& p = outFolder_.Path();
    return p.substr(0, p.size() - 1) + PathDelim;
  }
  // Messages of the export go to log_, which tests compare whole.
  ExportResult Run(const std::string& entry) { return ExportForm(entry, db_, options_, log_); }
  std::string Output(const std::string& name) { return detest::ReadFile(outFolder_.File(name)); }
  bool OutputExists(const std::string& name) { return std::filesystem::exists(outFolder_.File(name)); }

  detest::TempFolder dbFolder_;
  detest::TempFolder outFolder_;
  TDEInfoRec db_;
  ExportOptions options_;
  std::ostringstream log_;
};

// With no '=', only live records are written: Apple and Plum, 2 records, and an empty log.
TEST_F(ExportTest, BareEntryWritesLiveRecords) {
  Open({Orders()});
  const ExportResult r = Run("Orders");
  EXPECT_EQ(r.Status, ExportStatus::Done);
  EXPECT_EQ(r.Records, 2);
  EXPECT_EQ(r.OutputPath, OutFolder() + "Orders.csv");
  EXPECT_EQ(Output("Orders.csv"), std::string(kOrdersHeading) + kApple + kPlum);
  EXPECT_EQ(log_.str(), "");
}

struct SelectionCase {
  const char* name;
  const char* entry;
  // Lines expected after the heading, in file order.
  std::vector<const char*> lines;
};

class SelectionTest : public ExportTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, WritesTheSelectedRecords) {
  Open({Orders()});
  const SelectionCase& c = GetParam();
  const ExportResult r = Run(c.entry);
  std::string expected = kOrdersHeading;
  for (const char* line : c.lines) expected += line;
  EXPECT_EQ(Output("Orders.csv"), expected);
  EXPECT_EQ(r.Records, static_cast<long long>(c.lines.size()));
  EXPECT_EQ(r.Status, ExportStatus::Done);
}

// The first character after the first '=' chooses the records, in either case: A means all, D
// deleted, L or nothing live, and any other letter none. "Anything" starts with A and "lxyz" with
// l, and in "D=A" only the D counts.
INSTANTIATE_TEST_SUITE_P(
    Entries, SelectionTest,
    testing::Values(SelectionCase{"All", "Orders=All", {kApple, kPear, kPlum, kFig}},
                    SelectionCase{"LowerAll", "Orders=all", {kApple, kPear, kPlum, kFig}},
                    SelectionCase{"Anything", "Orders=Anything", {kApple, kPear, kPlum, kFig}},
                    SelectionCase{"Deleted", "Orders=Deleted", {kPear, kFig}},
                    SelectionCase{"NothingAfterEquals", "Orders=", {kApple, kPlum}},
                    SelectionCase{"Live", "Orders=Live", {kApple, kPlum}},
                    SelectionCase{"LowerL", "Orders=lxyz", {kApple, kPlum}},
                    SelectionCase{"OtherLetter", "Orders=X", {}},
                    SelectionCase{"SecondEqualsIgnored", "Orders=D=A", {kPear, kFig}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST_F(ExportTest, SlashesLeaveTheOutputName) {
  // Forms named with a '/' and a '\' get their own data files; both separators are dropped from
  // the output name.
  Open({Orders("Sales/Tax"), [] {
          FormSpec f = Orders("Back\\Slash");
          f.FileName = "BACK.DBM";
          return f;
        }()});
  EXPECT_EQ(Run("Sales/Tax").OutputPath, OutFolder() + "SalesTax.csv");
  EXPECT_EQ(Output("SalesTax.csv"), std::string(kOrdersHeading) + kApple + kPlum);
  // A second run to the same name replaces the first file's contents.
  EXPECT_EQ(Run("Sales/Tax=All").Records, 4);
  EXPECT_EQ(Output("SalesTax.csv"), std::string(kOrdersHeading) + kApple + kPear + kPlum + kFig);
  EXPECT_EQ(Run("Back\\Slash").Records, 2);
  EXPECT_TRUE(OutputExists("BackSlash.csv"));
}

TEST_F(ExportTest, LookUpIgnoresCaseAndTheFileIsNamedAfterTheEntry) {
  Open({Orders("ORDERS")});
  // The form is found whatever the case, and the file takes the entry's own spelling, "orders".
  const ExportResult r = Run("orders");
  EXPECT_EQ(r.Status, ExportStatus::Done);
  EXPECT_EQ(Output("orders.csv"), std::string(kOrdersHeading) + kApple + kPlum);
}

TEST_F(ExportTest, MissingTableLeavesEmptyFileAndLogLine) {
  Open({Orders()});
  // A missing table still leaves an empty output file, and the log line quotes the whole entry,
  // selection included.
  const ExportResult r = Run("Nothing=All");
  EXPECT_EQ(r.Status, ExportStatus::TableMissing);
  EXPECT_TRUE(OutputExists("Nothing.csv"));
  EXPECT_EQ(Output("Nothing.csv"), "");
  EXPECT_EQ(log_.str(), "Table Nothing=All doesn't exist.\n");
}

TEST_F(ExportTest, OutputFolderWithOrWithoutFinalSlash) {
  Open({Orders()});
  const std::string folder = OutFolder();
  options_.OutputFolder = folder;
  const std::string with = Run("Orders").OutputPath;
  options_.OutputFolder = folder.substr(0, folder.size() - 1);
  // The same path results with or without a final separator on the folder.
  const std::string without = Run("Orders").OutputPath;
  EXPECT_EQ(with, folder + "Orders.csv");
  EXPECT_EQ(without, with);
}

TEST_F(ExportTest, FileTypeGivesTheExtension) {
  Open({Orders()});
  // FileType is given without a dot and becomes the extension.
  options_.FileType = "txt";
  EXPECT_EQ(Run("Orders").OutputPath, OutFolder() + "Orders.txt");
  EXPECT_TRUE(OutputExists("Orders.txt"));
}

TEST_F(ExportTest, EmptyQualifierLeavesTextValuesQuoted) {
  FormSpec f = Orders();
  // Renaming Qty to "Street 1" gives the heading Street_1. With an empty qualifier the heading is
  // bare, but text values keep their double quotes.
  f.Fields[0].Name = "Name";
  f.Fields[1].Name = "Street 1";
  f.Records.erase(f.Records.begin() + 1, f.Records.end());
  Open({f});
  options_.TextQualifier = "";
  options_.Delimiter = ';';
  Run("Orders");
  EXPECT_EQ(Output("Orders.csv"), "Name;Street_1;DATE_\r\n\"Apple\";3;01/01/1905\r\n");
}

TEST_F(ExportTest, MarkedColumnsFirstAndHiddenNever) {
  FormSpec f;
  f.Name = "Cols";
  f.FileName = "COLS.DBM";
  f.RecordLength = 6;
  // Makes a one-byte text field carrying the given attribute byte.
  auto text = [](const char* name, uint16_t offset, uint8_t attributes) {
    FieldSpec s = detest::TextField(name, offset, 1);
    s.Attributes = attributes;
    return s;
  };
  // 0x08 moves a column to the front and 0x80 hides it, and hiding wins: B (0x08) and E (0x09)
  // lead in field order, then A; C (0x80) and D (0x88) are left out.
  f.Fields = {text("A", 1, 0), text("B", 2, 0x08), text("C", 3, 0x80), text("D", 4, 0x88),
              text("E", 5, 0x09)};
  f.Records = {Record(6).Text(1, "abcde")};
  Open({f});
  Run("Cols");
  EXPECT_EQ(Output("Cols.csv"), "\"B\",\"E\",\"A\"\r\n\"b\",\"e\",\"a\"\r\n");
}

TEST(HeadingNameTest, Names) {
  // "Date" in any case becomes DATE_, but only as the whole name. Each of . space , ; : + - =
  // becomes '_'. A double quote stays, and an empty name stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Date", "DATE_"},        {"date", "DATE_"},          {"dAtE", "DATE_"},
      {"Dates", "Dates"},       {"Due.Date", "Due_Date"},   {"Order Date", "Order_Date"},
      {"DATE_", "DATE_"},       {"a,b;c:d+e-f=g", "a_b_c_d_e_f_g"},
      {"Da\"te", "Da\"te"},     {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(HeadingName(name), expected) << name;
}

TEST(EntryTest, TableNameSelectionAndOutputName) {
  // TableName is the text before the first '=', which may be empty. SelectionLetter upper-cases
  // the first character after '=', gives L when there is none, and leaves a non-ASCII byte
  // unchanged. OutputName drops '/' and '\' but keeps dots, so "../x" becomes "..x".
  EXPECT_EQ(TableName("Orders"), "Orders");
  EXPECT_EQ(TableName("Orders=All"), "Orders");
  EXPECT_EQ(TableName("=All"), "");
  EXPECT_EQ(SelectionLetter("Orders"), 'L');
  EXPECT_EQ(SelectionLetter("Orders="), 'L');
  EXPECT_EQ(SelectionLetter("Orders=deleted"), 'D');
  EXPECT_EQ(SelectionLetter("Orders=\xE9"), '\xE9');
  EXPECT_EQ(OutputName("a/b\\c/"), "abc");
  EXPECT_EQ(OutputName("../x"), "..x");
}

// The characters Windows does not allow in a file name are left out there, as
// '/' is everywhere; on POSIX the original's names stay exactly as they are.
TEST(EntryTest, CharactersWindowsForbidsLeaveTheOutputNameOnWindowsOnly) {
  struct Case {
    const char* Table;
    const char* OnWindows;
  };
  const Case cases[] = {
      {"Q&A: Notes?", "Q&A Notes"}, {"\"Quoted\"", "Quoted"}, {"a*b<c>d|e", "abcde"},
      {"Tab\tStop", "TabStop"},     {"Plain Name", "Plain Name"}, {"x/y:z", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
#ifdef _WIN32
    EXPECT_EQ(OutputName(c.Table), c.OnWindows);
    EXPECT_EQ(OutputNameLeavesOut(c.Table), std::string(c.Table) != "Plain Name");
#else
    std::string kept = c.Table;
    kept.erase(std::remove(kept.begin(), kept.end(), '/'), kept.end());
    EXPECT_EQ(OutputName(c.Table), kept);
    // On POSIX this reports false even where '/' was dropped, as for "x/y:z".
    EXPECT_FALSE(OutputNameLeavesOut(c.Table));
#endif
  }
}

TEST_F(ExportTest, EmptyOrMissingDataGivesHeadingAlone) {
  // Four ways to have no records: count 0, an empty data file with count 4, no data file, and a
  // negative count.
  FormSpec zeroCount = Orders("ZeroCount");
  zeroCount.FileName = "ZERO.DBM";
  zeroCount.RecordCount = 0;
  FormSpec emptyFile = Orders("EmptyFile");
  emptyFile.FileName = "EMPTY.DBM";
  emptyFile.RecordCount = 4;
  emptyFile.Records.clear();
  FormSpec noFile = Orders("NoFile");
  noFile.FileName = "NOFILE.DBM";
  noFile.WriteDataFile = false;
  FormSpec negative = Orders("Negative");
  negative.FileName = "NEG.DBM";
  Open({zeroCount, emptyFile, noFile, negative});
  db_.FindForm("Negative")->RecordCount = -5;  // the writer keeps counts from 0 up
  // Each gives the heading alone and 0 records. Only the missing data file changes the status, to
  // NoDataFile, with an error text naming that file.
  for (const char* name : {"ZeroCount", "EmptyFile", "NoFile", "Negative"}) {
    const ExportResult r = Run(std::string(name) + "=All");
    EXPECT_EQ(r.Records, 0) << name;
    EXPECT_EQ(r.Status, std::string(name) == "NoFile" ? ExportStatus::NoDataFile : ExportStatus::Done)
        << name;
    EXPECT_EQ(Output(std::string(name) + ".csv"), kOrdersHeading) << name;
    if (std::string(name) == "NoFile") EXPECT_NE(r.DataFileError.find("NOFILE.DBM"), std::string::npos);
  }
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ExportTest, ShortDataFileEndsAtLastWholeRecord) {
  FormSpec f = Orders();
  f.RecordCount = 5;  // one more than the file holds
  Open({f});
  // The count asks for 5 records but the file holds 4. The export writes the 4, reports both
  // figures and marks the file short.
  ExportResult r = Run("Orders=All");
  EXPECT_EQ(r.Records, 4);
  EXPECT_EQ(r.RecordCount, 5);
  EXPECT_EQ(r.RecordsRead, 4);
  EXPECT_TRUE(r.DataFileShort);
  EXPECT_EQ(Output("Orders.csv"), std::string(kOrdersHeading) + kApple + kPear + kPlum + kFig);

  // A partial record at the end is no record.
  const std::string path = dbFolder_.File("ORDERS.DBM");
  std::string bytes = detest::ReadFile(path);
  // 3 × 16 + 10 = 58 bytes: three whole records plus 10 bytes of the fourth, which is not read.
  detest::WriteFile(path, bytes.substr(0, 3 * kOrdersLength + 10));
  EXPECT_EQ(Run("Orders=All").Records, 3);
  EXPECT_EQ(Output("Orders.csv"), std::string(kOrdersHeading) + kApple + kPear + kPlum);
}

TEST_F(ExportTest, RecordLengthZeroGivesNoRecords) {
  FormSpec f = Orders();
  f.RecordLength = 0;
  f.Fields.clear();
  f.Records.clear();
  f.RecordCount = 1000;
  Open({f});
  detest::WriteFile(dbFolder_.File("ORDERS.DBM"), std::string(64, 'x'));
  // A zero record length reads no records, whatever the file size or stored count.
  EXPECT_EQ(Run("Orders=All").Records, 0);
}

TEST_F(ExportTest, FormWithoutFieldsLogsOnceAndWritesEmptyLines) {
  FormSpec f = Orders();
  f.Fields.clear();
  Open({f});
  // With no fields, the status is NoFields, yet the 2 live records are still counted. The heading
  // and each record become empty lines, and the message is logged once.
  const ExportResult r = Run("Orders");
  EXPECT_EQ(r.Status, ExportStatus::NoFields);
  EXPECT_EQ(r.Records, 2);
  EXPECT_EQ(Output("Orders.csv"), "\r\n\r\n\r\n");
  EXPECT_EQ(log_.str(), "Table Orders doesn't exist.\n");
}

TEST_F(ExportTest, OutputNotCreatedDoesNothingElse) {
  FormSpec f = Orders();
  f.DefinitionFile = "ELSEWHERE.TDF";  // the definition cannot be read
  Open({f});
  // The folder does not exist. The run returns OutputNotCreated without throwing, although the
  // definition is unreadable, so the output is opened before the definition is read.
  options_.OutputFolder = OutFolder() + "missing";
  ExportResult r;
  ASSERT_NO_THROW(r = Run("Orders"));
  EXPECT_EQ(r.Status, ExportStatus::OutputNotCreated);
#ifdef _WIN32
  EXPECT_EQ(r.IOErrorCode, 3);  // ERROR_PATH_NOT_FOUND
#else
  EXPECT_EQ(r.IOErrorCode, ENOENT);
#endif
  EXPECT_EQ(r.OutputPath, OutFolder() + "missing" + PathDelim + "Orders.csv");
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ExportTest, UnreadableDefinitionPassesOutAfterClosingEmptyOutput) {
  FormSpec f = Orders();
  f.DefinitionFile = "ELSEWHERE.TDF";
  Open({f});
  detest::WriteFile(outFolder_.File("Orders.csv"), "old contents");
  // The throw still leaves the old file emptied, so the output was opened, truncated and closed
  // before the exception passed out.
  EXPECT_ANY_THROW(Run("Orders"));
  EXPECT_EQ(Output("Orders.csv"), "");
}

TEST_F(ExportTest, FieldPastRecordEndWritesEmptyValues) {
  FormSpec f = Orders();
  // Beyond ends at byte 20 and Far at 19, both past the 16-byte record. The text column prints ""
  // and the number column prints nothing.
  f.Fields.push_back(detest::TextField("Beyond", 12, 8));
  f.Fields.push_back(detest::NumberField("Far", 15, 4));
  f.Records.erase(f.Records.begin() + 1, f.Records.end());
  Open({f});
  Run("Orders");
  EXPECT_EQ(Output("Orders.csv"), "\"Name\",\"Qty\",\"DATE_\",\"Beyond\",\"Far\"\r\n"
                                  "\"Apple\",3,01/01/1905,\"\",\r\n");
}

TEST_F(ExportTest, EqualOutputNamesLaterReplacesEarlier) {
  FormSpec ab = Orders("AB");
  ab.FileName = "AB.DBM";
  ab.Records.erase(ab.Records.begin() + 1, ab.Records.end());
  // "A/B" and "AB" both map to AB.csv, and the one-record run made later is what the file holds.
  Open({Orders("A/B"), ab});
  Run("A/B=All");
  Run("AB");
  EXPECT_EQ(Output("AB.csv"), std::string(kOrdersHeading) + kApple);
}

// Many records over several read blocks and output pieces: every third deleted.
FormSpec Numbers(int count, uint16_t recordLength) {
  // Record i holds i as a 32-bit number at byte 4 and "abcd" at byte 8. The second Record argument
  // marks i % 3 == 2.
  FormSpec f;
  f.Name = "Numbers";
  f.FileName = "NUMBERS.DBM";
  f.RecordLength = recordLength;
  f.Fields = {detest::NumberField("N", 4, 4), detest::TextField("T", 8, 4)};
  for (int i = 0; i < count; ++i) {
    f.Records.push_back(Record(recordLength, i % 3 == 2).I32(4, i).Text(8, "abcd"));
  }
  return f;
}

// Builds the expected lines for i in [from, to). When live is set, the lines for deleted records
// (i % 3 == 2) are skipped.
std::string NumbersLines(int from, int to, bool live) {
  std::string s;
  for (int i = from; i < to; ++i) {
    if (!live || i % 3 != 2) s += std::to_string(i) + ",\"abcd\"\r\n";
  }
  return s;
}

TEST_F(ExportTest, RecordsAcrossReadBlocks) {
  // 1000-byte records: 262 to a block of 256 KiB; 700 records and half of one more.
  Open({Numbers(700, 1000)});
  const std::string path = dbFolder_.File("NUMBERS.DBM");
  // Appends 500 zero bytes, half a record, which is not read.
  detest::WriteFile(path, detest::ReadFile(path) + std::string(500, '\0'));
  const ExportResult r = Run("Numbers");
  // 700 records minus the 233 deleted ones (i = 2, 5, …, 698) gives 467.
  EXPECT_EQ(r.Records, 467);
  const std::string written = Output("Numbers.csv");
  EXPECT_TRUE(written == "\"N\",\"T\"\r\n" + NumbersLines(0, 700, true)) << written.size() << " bytes";
}

TEST_F(ExportTest, ProgressBetweenBlocksAndCancel) {
  // 262 records of 1000 bytes to a block: 700 records are three blocks.
  Open({Numbers(700, 1000)});
  std::vector<std::pair<long long, long long>> calls;
  options_.Progress = [&](long long read, long long count) {
    calls.emplace_back(read, count);
    return true;
  };
  ExportResult r = Run("Numbers");
  EXPECT_EQ(r.Status, ExportStatus::Done);
  EXPECT_FALSE(r.DataFileShort);
  // Progress is reported after each block with the records read so far and the stored count: 262,
  // 524, then all 700.
  EXPECT_EQ(calls, (std::vector<std::pair<long long, long long>>{{262, 700}, {524, 700}, {700, 700}}));

  // Cancelled after the first block: the file of the export before stays as it was.
  const std::string before = Output("Numbers.csv");
  // Returning false stops the export after the first block.
  options_.Progress = [](long long, long long) { return false; };
  r = Run("Numbers");
  EXPECT_EQ(r.Status, ExportStatus::Cancelled);
  EXPECT_EQ(r.RecordsRead, 262);
  // Of the first 262 records, 87 are deleted (i = 2, 5, …, 260), which leaves 175.
  EXPECT_EQ(r.Records, 175);  // the live records of the first block
  const std::string written = Output("Numbers.csv");
  EXPECT_TRUE(written == before) << written.size() << " bytes";
  // The output folder holds one entry, so the cancelled run leaves no other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outFolder_.Path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(ExportTest, RecordLongerThanABlock) {
  // 65535 is the largest record length a uint16_t holds. All three records, the deleted one too,
  // are written under =All.
  Open({Numbers(3, 65535)});
  EXPECT_EQ(Run("Numbers=All").Records, 3);
  EXPECT_EQ(Output("Numbers.csv"), "\"N\",\"T\"\r\n" + NumbersLines(0, 3, false));
}

struct FailAfter {
  // Static, because the hook is installed as a plain function pointer.
  static long long at;
  static void Hook(long long written) {
    // Throws when the running count of written records reaches at, so records 0 to at − 1 are the
    // ones already in the file.
    if (written == at) throw std::runtime_error("stop");
  }
};
long long FailAfter::at = 0;

// Installs the failing hook on construction and removes it on destruction, so a failed expectation
// cannot leave it in place for later tests.
class HookGuard {
 public:
  explicit HookGuard(long long at) {
    FailAfter::at = at;
    SetExportRecordHook(&FailAfter::Hook);
  }
  ~HookGuard() { SetExportRecordHook(nullptr); }
};

TEST_F(ExportTest, ErrorInTheMiddleLeavesEarlierRecordsInTheFile) {
  Open({Numbers(30000, 16)});
  for (long long at : {3LL, 25000LL}) {  // before and after the first output piece
    HookGuard guard(at);
    EXPECT_THROW(Run("Numbers=All"), std::runtime_error);
    // Compared whole, without a diff of thousands of lines on failure.
    const std::string expected = "\"N\",\"T\"\r\n" + NumbersLines(0, static_cast<int>(at), false);
    const std::string written = Output("Numbers.csv");
    EXPECT_TRUE(written == expected) << "after " << at << ": " << written.size() << " bytes written, "
                                     << expected.size() << " expected";
  }
}

#ifndef _WIN32
TEST_F(ExportTest, WriteFailurePassesOut) {
  // 30000 records of about 14 output bytes each are far more than the 64 KiB the child may write.
  Open({Numbers(30000, 16)});
  detest::WriteFile(outFolder_.File("Numbers.csv"), "older");
  // In a child whose files may not grow past 64 KiB: a write fails with EFBIG,
  // as on a full disk with ENOSPC, and the older file stays as it was.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Soft and hard limits of 64 KiB on file size, for this child only.
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Run("Numbers=All");
    } catch (const EInOutError& e) {
      // The exit code tells the parent what happened: 0 for EFBIG, 3 for another error code, 4 for
      // any other exception, 5 when nothing failed.
      _exit(e.Code() == EFBIG ? 0 : 3);
    } catch (...) {
      _exit(4);
    }
    _exit(5);  // no error
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The parent requires a normal exit and prints the signal otherwise.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The older file is unchanged, and the folder holds nothing else.
  EXPECT_EQ(Output("Numbers.csv"), "older");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outFolder_.Path()), std::filesystem::directory_iterator()), 1);
}
#endif

}  // namespace
