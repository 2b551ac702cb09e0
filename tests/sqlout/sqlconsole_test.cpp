// End-to-end tests of the SQL formats: a console run with [Output] Format, its
// log lines and statuses, the PostgreSQL script loaded into a real server and
// the SQLite database read back with the SQLite library.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <filesystem>
#include <sstream>

#include "console/consolerun.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "everykind.h"
#include "common/errors.h"
#include "export/core/formoutput.h"
#include "pgserver.h"

namespace {

namespace fs = std::filesystem;
using detest::CopyRow;
using detest::CopyRows;
using detest::CopyValue;
using detest::DatabaseSpec;
using detest::Field;
using detest::FormSpec;
using detest::Record;

// The byte offsets passed to the Record builders below lie within this record length, which is
// shared with detest::EveryKindForm.
constexpr uint16_t kLength = detest::kEveryKindLength;

// Every field kind; record 2 deleted and empty, 3 and 4 holding values their columns cannot hold.
FormSpec EveryKindForm(const std::string& name) {
  // The label list numbers from 1: Kind byte 1 comes back as "red", byte 2 as the second label
  // converted to UTF-8, and byte 7, which has no label, as "Choice_7".
  FormSpec form = detest::EveryKindForm(name, {"red", "gr\x81n"});
  // Traced against kExpectedRows: F64 -2.7 in Big becomes -2, cut toward zero; 3.14159 in Price
  // becomes 3.14; "311299" in Born is 1999-12-31; day count 1 in Paid is 1776-01-01, and 366 is
  // 1777-01-01 because 1776 has 366 days. Record 3's 1e30, infinity, 31/02, -800000 and "250000",
  // and record 4's "3112AB", are the six values logged as set to NULL.
  form.Records = {
      Record(kLength).Text(1, "M\x81ller").U8(13, 255).U16(14, 65531).I32(16, -5).F64(20, -2.7).F64(28, 3.14159)
          .F64(36, 1234.5).Text(44, "311299").I32(50, 366).Text(54, "093005").U8(60, 2),
      Record(kLength, true).Text(1, "B \"x\"\t\\y").NullNumber(13, 1).NullNumber(14, 2).NullNumber(16, 4)
          .NullNumber(20, 8).NullNumber(28, 8).NullNumber(36, 8).Text(44, "      ").I32(50, 0).U8(54, 0).U8(60, 0),
      Record(kLength).Text(1, "a\r\nb").U8(13, 0).U16(14, 0).I32(16, 0).F64(20, 1e30).F64(28, -0.001)
          .F64(36, std::numeric_limits<double>::infinity()).Text(44, "310299").I32(50, -800000).Text(54, "250000")
          .U8(60, 7),
      Record(kLength).Text(1, "\x82t\x82").U8(13, 1).U16(14, 1).I32(16, 1).F64(20, 1).F64(28, 1).F64(36, 1)
          .Text(44, "3112AB").I32(50, 1).Text(54, "000000").U8(60, 1),
  };
  return form;
}

// The title "Every" is the same database name the fixture's Script passes, and the output files
// are named Every.sql and Every.sqlite.
DatabaseSpec EveryKindDatabase(const std::string& formName) {
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  db.Forms = {EveryKindForm(formName)};
  return db;
}

// Each entry is one line of COPY output from the catalog query below: the column name, a tab, then
// format_type's text. The _deleted column comes last.
const std::vector<std::string> kExpectedTypes = {
    "Name\tcharacter varying(12)", "Small\tsmallint", "Word\tinteger", "Long\tinteger", "Big\tbigint",
    "Price\tnumeric(311,2)", "Ratio\tdouble precision", "Born\tdate", "Paid\tdate", "At\ttime without time zone",
    "Kind\ttext", "Odd\ttext", "Stra\xC3\x9F" "e_\"1\"\tcharacter varying(1)", "_deleted\tsmallint"};

// V gives a non-NULL value and N is NULL. Both can hold empty text, so V("") and N differ only in
// the flag, as in the Stra... column and in Odd.
CopyValue V(const std::string& text) { return CopyValue{false, text}; }
const CopyValue N{true, ""};

// The four records as PostgreSQL gives them back.
const std::vector<CopyRow> kExpectedRows = {
    {V("M\xC3\xBCller"), V("255"), V("65531"), V("-5"), V("-2"), V("3.14"), V("1234.5"), V("1999-12-31"),
     V("1777-01-01"), V("09:30:05"), V("gr\xC3\xBCn"), N, V(""), V("0")},
    {V("B \"x\"\t\\y"), N, N, N, N, N, N, N, N, N, N, N, V(""), V("1")},
    {V("a\r\nb"), V("0"), V("0"), V("0"), N, V("0.00"), N, N, N, N, V("Choice_7"), N, V(""), V("0")},
    {V("\xC3\xA9t\xC3\xA9"), V("1"), V("1"), V("1"), V("1"), V("1.00"), V("1"), N, V("1776-01-01"), V("00:00:00"),
     V("red"), N, V(""), V("0")},
};

// Script takes the output lines first and the table entries second, and swaps them when calling
// ConsoleFixture::Script.
class SqlConsoleTest : public ConsoleFixture {
 protected:
  int Run(const std::string& script) { return RunScript(script); }
  std::string Script(const std::string& output, const std::string& tables) const {
    return ConsoleFixture::Script("Every", tables, output);
  }
};

// kTable is kFormName written as an SQL quoted identifier, with each inner quote doubled, for use
// in the queries.
const char kFormName[] = "My \"Form\" 1";
const char kTable[] = "\"My \"\"Form\"\" 1\"";

// The script is loaded twice into the same database, so it must run again over its own earlier
// table and still leave exactly one table with the same rows.
TEST_F(SqlConsoleTest, PostgreSQLScriptLoadsTwiceIntoARealServerAndReadsBackEveryValue) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  // Delimiter and Quoting are given only to check that the PostgreSQL format reports them as
  // ignored.
  ASSERT_EQ(Run(Script("Format=PostgreSQL\nDelimiter=;\nQuoting=RFC4180\n", std::string(kFormName) + "=All\n")), 0)
      << err_;
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"Every.sql"});
  EXPECT_EQ(LogTail(), (std::vector<std::string>{"Quoting: RFC4180", "Format: PostgreSQL",
                                                 "Ignored for PostgreSQL: Delimiter, Quoting",
                                                 std::string("Exporting Table: ") + kFormName + "=All",
                                                 "Values set to NULL: 6"}));
  // Each value that was left NULL is warned about with its record, field and raw value; then each
  // field gets a total. Born's total is 2, for records 3 and 4.
  const std::string t = kFormName;
  EXPECT_EQ(err_,
            "Warning: " + t + " record 3, field Big: a number that is not finite or does not fit its column, left NULL (outside the 64-bit range)\n"
            "Warning: " + t + " record 3, field Ratio: a number that is not finite or does not fit its column, left NULL (+Inf)\n"
            "Warning: " + t + " record 3, field Born: a date that cannot be read or names no real day, left NULL (31/02/1999)\n"
            "Warning: " + t + " record 3, field Paid: a date that cannot be read or names no real day, left NULL (a day count outside the years 1 to 9999)\n"
            "Warning: " + t + " record 3, field At: a time outside 00:00:00 to 23:59:59, left NULL (250000)\n"
            "Warning: " + t + " record 4, field Born: a date that cannot be read or names no real day, left NULL (3112AB)\n"
            // Then each field with its count.
            "Warning: " + t + ".Big: 1 number that does not fit set to NULL\n"
            "Warning: " + t + ".Ratio: 1 number that does not fit set to NULL\n"
            "Warning: " + t + ".Born: 2 impossible dates set to NULL\n"
            "Warning: " + t + ".Paid: 1 impossible date set to NULL\n"
            "Warning: " + t + ".At: 1 impossible time set to NULL\n");

  // Each test gets its own server, which is stopped and removed when this scope ends.
  detest::PostgresServer server;
  server.CreateDatabase("every");
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    const detest::PsqlResult r = server.LoadScript("every", OutFolder() + "Every.sql");
    ASSERT_EQ(r.Status, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    std::string types;
    for (const std::string& line : kExpectedTypes) types += line + "\n";
    // The table's columns and declared types are read from pg_attribute. attnum > 0 leaves out the
    // system columns, and casting kTable to regclass resolves the quoted name.
    EXPECT_EQ(server.CopyOut("every", std::string("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                                                  "WHERE attrelid = '") + kTable + "'::regclass AND attnum > 0 ORDER BY attnum"),
              types);
    // CopyRows splits the COPY text so that NULL and empty text compare differently. The deleted
    // record 2 is still present, marked by _deleted 1.
    EXPECT_EQ(CopyRows(server.CopyOut("every", std::string("SELECT * FROM ") + kTable)), kExpectedRows);
    // Exactly one table in public after each load shows that the second load replaced the table
    // instead of adding another.
    EXPECT_EQ(server.CopyOut("every", "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "1\n");
  }
}

}  // namespace

namespace {

// Per value: its typeof and its text.
std::vector<std::string> SqliteColumn(const std::string& path, const std::string& query) {
  // The file is opened read-only, so reading it back cannot change what the export wrote.
  // sqlite3_open_v2 may hand back a handle even when it fails, so the handle is closed on that
  // path too.
  sqlite3* db = nullptr;
  std::vector<std::string> values;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return values;
  }
  sqlite3_stmt* stmt = nullptr;
  // A failed prepare leaves stmt null, so the loop below never runs and the rows found so far,
  // none, are returned.
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << query;
  }
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    // Each row becomes "type:text" values joined by "|". NULL is just "null", with no colon.
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const int type = sqlite3_column_type(stmt, i);
      row += i == 0 ? "" : "|";
      row += type == SQLITE_NULL      ? "null"
             : type == SQLITE_INTEGER ? "integer:"
             : type == SQLITE_FLOAT   ? "real:"
             : type == SQLITE_TEXT    ? "text:"
                                      : "blob:";
      // to_chars without a precision writes the shortest text that reads back as the same double,
      // so 1.0 gives "1" and 3.14 gives "3.14", not a fixed number of digits.
      if (type == SQLITE_FLOAT) {
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(stmt, i));
        row.append(buf, r.ptr);
      } else if (type != SQLITE_NULL) {
        // The length comes from column_bytes, so CR, LF and tabs inside a value are kept. Integers
        // are read through column_text as their decimal text.
        row.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                   static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      }
    }
    values.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return values;
}

// The file "older" written first checks that the export replaces the file as a whole. Bytes left
// over from it would fail integrity_check.
TEST_F(SqlConsoleTest, SQLiteFileHoldsEveryValueWithItsTypeAndReplacesAnOlderOne) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  detest::WriteFile(OutFolder() + "Every.sqlite", "older");
  ASSERT_EQ(Run(Script("Format=sqlite\nNullNumber=Blank\n", std::string(kFormName) + "=All\n")), 0) << err_;
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"Every.sqlite"});
  EXPECT_EQ(LogTail(), (std::vector<std::string>{"Format: SQLite", "Ignored for SQLite: NullNumber",
                                                 std::string("Exporting Table: ") + kFormName + "=All",
                                                 "Values set to NULL: 6", "Numbers beyond 15 digits: 0"}));
  const std::string path = OutFolder() + "Every.sqlite";
  EXPECT_EQ(SqliteColumn(path, "PRAGMA integrity_check"), std::vector<std::string>{"text:ok"});
  // SQLite keeps each column's declared type as written. Odd is declared with no type at all, so
  // its type text is empty.
  EXPECT_EQ(SqliteColumn(path, std::string("SELECT name, type FROM pragma_table_info('") + kFormName + "')"),
            (std::vector<std::string>{"text:Name|text:TEXT", "text:Small|text:INTEGER", "text:Word|text:INTEGER",
                                      "text:Long|text:INTEGER", "text:Big|text:INTEGER", "text:Price|text:NUMERIC",
                                      "text:Ratio|text:REAL", "text:Born|text:DATE", "text:Paid|text:DATE",
                                      "text:At|text:TIME", "text:Kind|text:TEXT", "text:Odd|text:",
                                      "text:Stra\xC3\x9F" "e_\"1\"|text:TEXT", "text:_deleted|text:INTEGER"}));
  // Price has NUMERIC affinity, so 3.14 is stored as a real, but 0 and 1, which have no fraction,
  // are stored as integers. Ratio has REAL affinity, so record 4's 1 stays "real:1". Date and time
  // columns hold ISO text.
  EXPECT_EQ(SqliteColumn(path, std::string("SELECT * FROM ") + kTable),
            (std::vector<std::string>{
                "text:M\xC3\xBCller|integer:255|integer:65531|integer:-5|integer:-2|real:3.14|real:1234.5|"
                "text:1999-12-31|text:1777-01-01|text:09:30:05|text:gr\xC3\xBCn|null|text:|integer:0",
                "text:B \"x\"\t\\y|null|null|null|null|null|null|null|null|null|null|null|text:|integer:1",
                "text:a\r\nb|integer:0|integer:0|integer:0|null|integer:0|null|null|null|null|text:Choice_7|null|"
                "text:|integer:0",
                "text:\xC3\xA9t\xC3\xA9|integer:1|integer:1|integer:1|integer:1|integer:1|real:1|null|"
                "text:1776-01-01|text:00:00:00|text:red|null|text:|integer:0"}));
}

// A 4-byte real is its shortest decimal in SQLite and in the PostgreSQL script,
// without the digits its widening to a double adds.
TEST_F(SqlConsoleTest, AFourByteRealIsItsShortestDecimalInEverySqlOutput) {
  // Widening 0.1f to a double gives 0.100000001490116..., while its shortest float decimal is 0.1.
  // 16777217 cannot be held in a float and is stored as 16777216. The last two cases are the
  // largest float and the smallest subnormal float.
  const struct {
    float Stored;
    const char* Decimal;
  } kCases[] = {{-0.000123f, "-0.000123"}, {0.1f, "0.1"}, {16777217.0f, "16777216"},
                {3.4028235e38f, "3.4028235e+38"}, {1.4e-45f, "1e-45"}};
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  FormSpec form;
  form.Name = "Singles";
  form.FileName = "SINGLES.DBM";
  form.RecordLength = 5;
  // The record is 5 bytes, and F32 writes the single 4-byte value at offset 1.
  form.Fields = {Field("Rate", 3, 1, 4, 2, 12)};
  std::vector<std::string> sqlite;
  for (const auto& c : kCases) {
    form.Records.push_back(Record(5).F32(1, c.Stored));
    // The expected SQLite rows are built in the same order as the records.
    sqlite.push_back(std::string("real:") + c.Decimal);
  }
  db.Forms = {form};
  detest::WriteDatabase(DbFolder(), db);
  ASSERT_EQ(Run(Script("Format=SQLite\n", "Singles=Live\n")), 0) << err_;
  EXPECT_EQ(SqliteColumn(OutFolder() + "Every.sqlite", "SELECT Rate FROM Singles"), sqlite);
  ASSERT_EQ(Run(Script("Format=PostgreSQL\n", "Singles=Live\n")), 0) << err_;
  const std::string script = detest::ReadFile(OutFolder() + "Every.sql");
  for (const auto& c : kCases) {
    // Each value must appear as a whole line between two newlines, which is how a one-column COPY
    // data row is written in the script.
    EXPECT_NE(script.find(std::string("\n") + c.Decimal + "\n"), std::string::npos) << c.Decimal << "\n" << script;
  }
}

// A test hook that fails the export after the third record.
void FailAfterThree(long long records) {
  // The hook is called with the running record count, so the export fails partway, after three of
  // the four records.
  if (records == 3) throw EInOutError(5, "EVERY.DBM", "Cannot read file");
}

TEST_F(SqlConsoleTest, AnErrorInTheMiddleLeavesTheOlderFileAndNoTemporaryFile) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  // For both formats, the failed run must leave the older file's bytes unchanged, and OutFiles
  // must list only that name, so no temporary file is left behind.
  for (const char* format : {"SQLite", "PostgreSQL"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string(format) == "SQLite" ? "Every.sqlite" : "Every.sql";
    detest::WriteFile(OutFolder() + name, "older");
    SetExportRecordHook(FailAfterThree);
    const int status = Run(Script(std::string("Format=") + format + "\n", std::string(kFormName) + "=All\n"));
    // The hook is cleared right after the run so that later runs in this loop and in other tests
    // export normally.
    SetExportRecordHook(nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err_.find("EVERY.DBM"), std::string::npos) << err_;
    EXPECT_EQ(detest::ReadFile(OutFolder() + name), "older");
    EXPECT_EQ(OutFiles(), std::vector<std::string>{name});
    fs::remove(OutFolder() + name);
  }
}

TEST_F(SqlConsoleTest, AFullDiskLeavesTheOlderFileAndNoTemporaryFile) {
  // Many records, so that the output passes the limit on file size set below.
  DatabaseSpec desc = EveryKindDatabase(kFormName);
  std::vector<Record> records;
  // The four records repeat in turn to make 4000, enough to pass the 64 KiB limit set in the
  // child.
  for (int i = 0; i < 4000; ++i) records.push_back(desc.Forms[0].Records[static_cast<size_t>(i % 4)]);
  desc.Forms[0].Records = records;
  detest::WriteDatabase(DbFolder(), desc);
  for (const char* format : {"SQLite", "PostgreSQL"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string(format) == "SQLite" ? "Every.sqlite" : "Every.sql";
    detest::WriteFile(OutFolder() + name, "older");
    // The script is written to run.vdr in the program folder because the child runs RunConsole
    // with that file name as its argument.
    detest::WriteFile(ProgramFolder() + "run.vdr", Script(std::string("Format=") + format + "\n",
                                                          std::string(kFormName) + "=All\n"));
    // In a child: files may not grow past 64 KiB, as on a full disk (the
    // write fails with EFBIG instead of ENOSPC).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Without ignoring SIGXFSZ, passing the size limit would kill the child by a signal, and
      // WIFEXITED below would fail.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::istringstream in;
      std::ostringstream out, err;
      // _exit leaves the child without running exit handlers or test teardown, and passes the
      // console's status as the exit code. The child's streams are local and discarded.
      _exit(RunConsole({"VeldruneCL", "run.vdr"}, "VeldruneCL run.vdr", in, out, err));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(detest::ReadFile(OutFolder() + name), "older");
    EXPECT_EQ(OutFiles(), std::vector<std::string>{name});
    fs::remove(OutFolder() + name);
  }
}

TEST_F(SqlConsoleTest, ASecondEntryForOneTableIsRefusedAndTheOthersStay) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  // The second entry names the same table in other letter cases with another selector. It is
  // refused, and so is the unknown form, giving status 2, while the first entry's table is still
  // written.
  EXPECT_EQ(Run(Script("Format=SQLite\n", std::string(kFormName) + "=All\nmy \"form\" 1=Live\nNothing=All\n")), 2);
  EXPECT_NE(err_.find("already written in this run"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Error: the database has no form Nothing"), std::string::npos) << err_;
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"Every.sqlite"});
  // Four rows with one deleted shows that the table holds the first entry's All, not the second
  // entry's Live.
  EXPECT_EQ(SqliteColumn(OutFolder() + "Every.sqlite", std::string("SELECT count(*), sum(_deleted) FROM ") + kTable),
            std::vector<std::string>{"integer:4|integer:1"});
}

TEST_F(SqlConsoleTest, AnOutputThatIsADatabaseFileIsRefusedAndTheFileStaysAsItWas) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  const std::string dictionary = detest::ReadFile(DbFolder() + "RDRRAAAA.DBM");
  for (const char* format : {"SQLite", "PostgreSQL"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string(format) == "SQLite" ? "Every.sqlite" : "Every.sql";
    // The output name is a symbolic link to the database's own RDRRAAAA.DBM, so writing through it
    // would overwrite that file.
    fs::create_symlink(DbFolder() + "RDRRAAAA.DBM", OutFolder() + name);
    EXPECT_EQ(Run(Script(std::string("Format=") + format + "\n", std::string(kFormName) + "=All\n")), 2);
    EXPECT_EQ(err_, "Error: the output file " + OutFolder() + name + " would replace the database file " + DbFolder() +
                        "RDRRAAAA.DBM: nothing exported\n");
    // The database file must be byte for byte as before, and the link must still be a link, not
    // replaced by a regular file.
    EXPECT_EQ(detest::ReadFile(DbFolder() + "RDRRAAAA.DBM"), dictionary);
    EXPECT_TRUE(fs::is_symlink(OutFolder() + name));
    EXPECT_EQ(OutFiles(), std::vector<std::string>{name});
    fs::remove(OutFolder() + name);
  }
}

TEST_F(SqlConsoleTest, AnExactRepeatIsWrittenOnce) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  // An entry that differs only in letter case, including its selector, is accepted with status 0.
  // A count of 4, not 8, shows the table was written once.
  EXPECT_EQ(Run(Script("Format=SQLite\n", std::string(kFormName) + "=All\nMY \"FORM\" 1=all\n")), 0) << err_;
  EXPECT_EQ(SqliteColumn(OutFolder() + "Every.sqlite", std::string("SELECT count(*) FROM ") + kTable),
            std::vector<std::string>{"integer:4"});
}

TEST_F(SqlConsoleTest, AnUnknownFormatIsRefusedBeforeAnythingIsWritten) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  // An unknown format fails while the script is read, with status 2, before any output file is
  // opened.
  EXPECT_EQ(Run(Script("Format=Excel\n", std::string(kFormName) + "\n")), 2);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{});
  EXPECT_EQ(LogTail(), (std::vector<std::string>{"Error: Format Excel is not known; it takes CSV, SQLite, PostgreSQL or XLSX.",
                                                 "Error reading script."}));
}

TEST_F(SqlConsoleTest, FormatCsvKeepsTheDelimitedOutputAndAddsItsLogLine) {
  detest::WriteDatabase(DbFolder(), EveryKindDatabase(kFormName));
  ASSERT_EQ(Run(Script("Format=CSV\n", std::string(kFormName) + "=Live\n")), 0) << err_;
  // CSV writes one file per table, named after the form, instead of one file named after the
  // database.
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"My \"Form\" 1.csv"});
  EXPECT_EQ(LogTail(), (std::vector<std::string>{"Format: CSV", std::string("Exporting Table: ") + kFormName + "=Live"}));
}

}  // namespace

namespace {

// A strict RFC 4180 reader: records of fields, CR LF between records, fields
// in double quotes when they hold the delimiter, quotes, CR or LF.
std::vector<std::vector<std::string>> ReadRfc4180(const std::string& text) {
  // Each field must be followed by a comma or by CR LF, so a last record without CR LF fails, and
  // text after a closing quote fails too. An empty text gives no records.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unterminated quoted field";
          return records;
        }
        if (text[i] == '"') {
          // Inside quotes a doubled quote stands for one quote. A single quote ends the field.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += text[i];
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\r') {
        // A quote or LF outside quotes is reported, but the byte is still kept so that reading can
        // go on.
        if (text[i] == '"' || text[i] == '\n') ADD_FAILURE() << "bare quote or LF at " << i;
        field += text[i++];
      }
    }
    record.push_back(field);
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    // At the end of the text compare sees fewer than 2 bytes, which does not match, so a missing
    // final CR LF is caught here.
    if (text.compare(i, 2, "\r\n") != 0) {
      ADD_FAILURE() << "no CR LF at " << i;
      return records;
    }
    i += 2;
    records.push_back(record);
    record.clear();
  }
  return records;
}

// The form Bytes: every byte 0x80 to 0xFF, and the characters that need escapes.
FormSpec BytesForm(const std::string& name) {
  // The record is 129 bytes: a 128-byte text field at offset 1. The 128 bytes from 0x80 to 0xFF
  // fill it exactly, and the third record is left empty.
  FormSpec form;
  form.Name = name;
  form.FileName = "BYTES.DBM";
  form.RecordLength = 129;
  form.Fields = {Field("Text", 1, 1, 128)};
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  form.Records = {Record(129).Text(1, high), Record(129).Text(1, "q\"q,\t\\\r\n;\\N end"), Record(129)};
  return form;
}

struct CodePageCase {
  const char* Name;
  int CodePage;
  const char* FormUtf8;      // the form name "Caf\xE9 \"x\"" converted
  const char* ByteE9Utf8;    // byte 0xE9
  const char* Byte81Utf8;    // byte 0x81
};

// Each code page gives the UTF-8 that its conversion must produce for the form name and for the
// two bytes checked at the end of the test.
const CodePageCase kCodePages[] = {
    {"437", 437, "Caf\xCE\x98 \"x\"", "\xCE\x98", "\xC3\xBC"},
    {"850", 850, "Caf\xC3\x9A \"x\"", "\xC3\x9A", "\xC3\xBC"},
    {"1252", 1252, "Caf\xC3\xA9 \"x\"", "\xC3\xA9", "\xC2\x81"},
};

// True when PostgreSQL's text of a number and the delimited text name the same
// value: exactly for fixed notation, to the digits written for exponent notation.
bool SameNumber(const std::string& pg, const std::string& csv) {
  // Fixed notation must give exactly the same double. For d.dddE notation, the digits after the
  // point are counted from the position of E: "-1.2345E+10" has E at 7, and 7-2-1 gives 4, so the
  // allowed difference is |b|*1e-4. The 1e-300 lets b of 0 compare as equal.
  const double a = std::strtod(pg.c_str(), nullptr), b = std::strtod(csv.c_str(), nullptr);
  if (csv.find('E') == std::string::npos) return a == b;
  const size_t digits = csv.find('E') - (csv[0] == '-' ? 2 : 1) - 1;  // after the point
  return std::fabs(a - b) <= std::fabs(b) * std::pow(10.0, -static_cast<double>(digits)) + 1e-300;
}

// For each code page, the database gets a second form whose name holds byte 0xE9 and a quote. A
// lossless delimited export and a PostgreSQL export are both run, and the loaded tables are
// compared with the CSV value by value.
TEST_F(SqlConsoleTest, PostgreSQLTablesReadBackAsTheLosslessDelimitedExportSaysForEachCodePage) {
  for (const CodePageCase& c : kCodePages) {
    SCOPED_TRACE(c.Name);
    DatabaseSpec desc = EveryKindDatabase("Every");
    desc.Forms.push_back(BytesForm("Caf\xE9 \"x\""));
    detest::WriteDatabase(DbFolder(), desc);
    const std::string tables = std::string("Every=All\n") + c.FormUtf8 + "=All\n";
    const std::string codePage = "CodePage=" + std::to_string(c.CodePage) + "\n";
    auto script = [&](const std::string& output) {
      std::string s = Script(output, tables);
      // The CodePage line is put just before "[Output]", 8 characters long, so it falls at the end
      // of the section before it.
      return s.replace(s.find("[Output]"), 8, codePage + "[Output]");
    };
    ASSERT_EQ(Run(script("Encoding=UTF-8\nQuoting=RFC4180\nDates=ISO\nDeletedColumn=Yes\nNullNumber=Blank\n")), 0)
        << err_;
    ASSERT_EQ(Run(script("Format=PostgreSQL\n")), 0) << err_;
    // The warnings are kept so that a NULL in PostgreSQL can be matched against a warning naming
    // its record and field.
    const std::string warnings = err_;

    detest::PostgresServer server;
    server.CreateDatabase("every");
    const detest::PsqlResult load = server.LoadScript("every", OutFolder() + "Every.sql");
    ASSERT_EQ(load.Status, 0) << load.Errors;

    for (const std::string& table : {std::string("Every"), std::string(c.FormUtf8)}) {
      SCOPED_TRACE(table);
      const auto csv = ReadRfc4180(detest::ReadFile(OutFolder() + table + ".csv"));
      std::string quoted = "\"";
      // The table name is quoted for SQL by doubling each quote, as in kTable.
      for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      quoted += "\"";
      const auto rows = CopyRows(server.CopyOut("every", "SELECT * FROM " + quoted));
      const auto types = CopyRows(server.CopyOut(
          "every", "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '" + quoted +
                       "'::regclass AND attnum > 0 ORDER BY attnum"));
      // The CSV has a heading line, so it has one more record than the table has rows.
      ASSERT_EQ(csv.size(), rows.size() + 1);
      ASSERT_EQ(csv[0].size(), types.size());
      // Each CSV heading must equal the column name in the table.
      for (size_t col = 0; col < types.size(); ++col) EXPECT_EQ(types[col][0].Text, csv[0][col]);
      for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), csv[r + 1].size());
        for (size_t col = 0; col < rows[r].size(); ++col) {
          const CopyValue& pg = rows[r][col];
          const std::string& text = csv[r + 1][col];
          const std::string& type = types[col][1].Text;
          SCOPED_TRACE("record " + std::to_string(r + 1) + ", " + types[col][0].Text + " " + type + ": " + text);
          // NullNumber=Blank writes NULL numbers as empty fields. Any other NULL must have been
          // warned about.
          if (pg.Null) {
            // Empty in the delimited text, or a value reported as left NULL.
            const std::string said = "record " + std::to_string(r + 1) + ", field " + types[col][0].Text + ":";
            EXPECT_TRUE(text.empty() || warnings.find(said) != std::string::npos);
          } else if (type == "double precision" || type.rfind("numeric", 0) == 0) {
            EXPECT_TRUE(SameNumber(pg.Text, text)) << pg.Text;
          } else {
            EXPECT_EQ(pg.Text, text);
          }
        }
      }
      // Only the bytes table is checked here. Its first row's text starts with the converted bytes
      // 0x80 and 0x81.
      if (table != "Every") {
        // Byte 0x80 (the euro sign in 1252, C cedilla in 437 and 850), then 0x81.
        const std::string start = std::string(c.CodePage == 1252 ? "\xE2\x82\xAC" : "\xC3\x87") + c.Byte81Utf8;
        EXPECT_EQ(rows[0][0].Text.substr(0, start.size()), start);
        EXPECT_NE(rows[0][0].Text.find(c.ByteE9Utf8), std::string::npos);
      }
    }
    // Both folders are emptied so that the next code page writes its database and outputs from
    // scratch.
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    fs::remove_all(DbFolder());
    fs::create_directories(DbFolder());
  }
}

}  // namespace

namespace {

// A form of two records whose fields are named `headings` (texts of 4 bytes).
FormSpec NamedForm(const std::string& name, const std::string& file, const std::vector<std::string>& headings) {
  FormSpec form;
  form.Name = name;
  form.FileName = file;
  // Each field takes 4 bytes after the first byte of the record, at offset 1+4i. Both records fill
  // only the first field.
  form.RecordLength = static_cast<uint16_t>(1 + 4 * headings.size());
  for (size_t i = 0; i < headings.size(); ++i)
    form.Fields.push_back(Field(headings[i], 1, static_cast<uint16_t>(1 + 4 * i), 4));
  form.Records = {Record(form.RecordLength).Text(1, "one"), Record(form.RecordLength).Text(1, "two")};
  return form;
}

// Forms named as the databases keep for themselves, or as a renamed one's new name,
// and a form whose headings are PostgreSQL's system columns.
DatabaseSpec ReservedNamesDatabase() {
  // sqlite_stat1 begins with SQLite's reserved prefix. _SQLITE_STAT1 meets that table's new name
  // when case is ignored. pg_class begins with PostgreSQL's reserved prefix, and Heads uses two
  // system column names as headings, one in capitals.
  DatabaseSpec db;
  db.Title = "Every";
  db.VersionByte = 5;
  db.Forms = {NamedForm("sqlite_stat1", "SQLS.DBM", {"A"}), NamedForm("_SQLITE_STAT1", "USQL.DBM", {"B"}),
              NamedForm("pg_class", "PGC.DBM", {"C"}), NamedForm("Heads", "HEADS.DBM", {"xmin", "CTID", "Name"})};
  return db;
}

const char kReservedEntries[] = "sqlite_stat1=Live\n_SQLITE_STAT1=Live\npg_class=Live\nHeads=Live\n";

// The log lines that name a table written under another name.
std::vector<std::string> RenameLines(const std::vector<std::string>& log) {
  // Only lines that start with "Table name: " are kept, in log order.
  std::vector<std::string> lines;
  for (const std::string& line : log)
    if (line.rfind("Table name: ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST_F(SqlConsoleTest, SQLiteTakesEveryFormWhoseNameItKeepsForItselfUnderAnotherNameAndSaysSo) {
  detest::WriteDatabase(DbFolder(), ReservedNamesDatabase());
  // SQLite keeps pg_class and the headings xmin and CTID as they are. Only the sqlite_ names are
  // renamed, and they are reported in the log instead of warned about.
  ASSERT_EQ(Run(Script("Format=SQLite\n", kReservedEntries)), 0) << err_;
  EXPECT_EQ(err_, "");
  // sqlite_stat1 becomes _sqlite_stat1. _SQLITE_STAT1 then meets that name when case is ignored,
  // so it gets _2.
  EXPECT_EQ(RenameLines(LogTail()),
            (std::vector<std::string>{"Table name: sqlite_stat1 written as _sqlite_stat1",
                                      "Table name: _SQLITE_STAT1 written as _SQLITE_STAT1_2"}));
  const std::string path = OutFolder() + "Every.sqlite";
  EXPECT_EQ(SqliteColumn(path, "PRAGMA integrity_check"), std::vector<std::string>{"text:ok"});
  // Ordering by rowid lists the tables in the order they were created, which is the order of the
  // entries.
  EXPECT_EQ(SqliteColumn(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            (std::vector<std::string>{"text:_sqlite_stat1", "text:_SQLITE_STAT1_2", "text:pg_class", "text:Heads"}));
  EXPECT_EQ(SqliteColumn(path, "SELECT count(*) FROM _sqlite_stat1 WHERE A IN ('one', 'two')"),
            std::vector<std::string>{"integer:2"});
  EXPECT_EQ(SqliteColumn(path, "SELECT name FROM pragma_table_info('Heads')"),
            (std::vector<std::string>{"text:xmin", "text:CTID", "text:Name"}));
}

TEST_F(SqlConsoleTest, PostgreSQLScriptGivesCatalogNamesAndSystemColumnsOtherNamesAndLoads) {
  detest::WriteDatabase(DbFolder(), ReservedNamesDatabase());
  // PostgreSQL keeps the sqlite_ names and renames only pg_class. The headings xmin and CTID,
  // which match system columns when case is ignored, get _2, while Name is kept.
  ASSERT_EQ(Run(Script("Format=PostgreSQL\n", kReservedEntries)), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(RenameLines(LogTail()), std::vector<std::string>{"Table name: pg_class written as _pg_class"});
  detest::PostgresServer server;
  server.CreateDatabase("every");
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    const detest::PsqlResult r = server.LoadScript("every", OutFolder() + "Every.sql");
    ASSERT_EQ(r.Status, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(server.CopyOut("every", "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
              "Heads\n_SQLITE_STAT1\n_pg_class\nsqlite_stat1\n");
    // The renamed table holds both records of pg_class. Qualifying it with public rules out the
    // catalog table.
    EXPECT_EQ(server.CopyOut("every", "SELECT count(*) FROM public._pg_class"), "2\n");
    EXPECT_EQ(server.CopyOut("every", "SELECT attname FROM pg_attribute WHERE attrelid = '\"Heads\"'::regclass "
                                      "AND attnum > 0 ORDER BY attnum"),
              "xmin_2\nCTID_2\nName\n");
  }
}

}  // namespace
