// Tests of the SQL writer fed typed rows: the PostgreSQL script loaded by a
// real server (twice), the SQLite database read back with the SQLite library.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "dewriter.h"
#include "export/formats/pgscriptwriter.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/sqlrowencoders.h"
#include "export/formats/sqlwriter.h"
#include "export/core/tableentry.h"
#include "pgserver.h"

namespace {

namespace fs = std::filesystem;
using detest::CopyRow;
using detest::CopyRows;
using detest::CopyValue;
using detest::PostgresServer;

// Builds a column whose Heading and FieldName are the same text, so the SQL column name comes from
// the heading. Decoded is false only for TColumnType::Other, the type the Odd column uses, and its
// values arrive as NotDecoded.
TColumnInfo Column(const std::string& heading, TColumnType type, uint8_t storedSize,
                   TNumberForm form = TNumberForm::None, int16_t decimals = 0, uint8_t length = 10) {
  TColumnInfo c;
  c.Heading = heading;
  c.FieldName = heading;
  c.Type = type;
  c.NumberForm = form;
  c.StoredSize = storedSize;
  c.Decimals = decimals;
  c.FieldLength = length;
  c.Decoded = type != TColumnType::Other;
  return c;
}

// Every kind of column; two headings that collide.
std::vector<TColumnInfo> Columns() {
  // Fourteen columns in this order; each RowSpec in Rows holds one value per column in the same
  // order. NAME collides with Name regardless of case, and both expected tables name it NAME_2.
  // Both tables also end with an added _deleted column, a fifteenth that no TColumnInfo here
  // declares.
  return {Column("Name", TColumnType::Text, 20),
          Column("Small", TColumnType::Number, 1, TNumberForm::Integer),
          Column("Word", TColumnType::Number, 2, TNumberForm::Integer),
          Column("Long", TColumnType::Number, 4, TNumberForm::Integer),
          Column("Big", TColumnType::Number, 8, TNumberForm::Integer),
          Column("Price", TColumnType::Number, 8, TNumberForm::Decimal, 2, 12),
          Column("Rate", TColumnType::Number, 4, TNumberForm::Decimal, 1, 6),
          Column("Ratio", TColumnType::Number, 8, TNumberForm::Floating, 0, 12),
          Column("Born", TColumnType::Date, 6),
          Column("At", TColumnType::Time, 6),
          Column("Kind", TColumnType::Choice, 1),
          Column("Odd", TColumnType::Other, 3),
          Column("n\x84me \"x\"", TColumnType::Text, 5),  // "näme "x"" in 437
          Column("NAME", TColumnType::Text, 5)};
}

// The value builders below set Kind and only the fields that kind carries in these tests; every
// other member keeps its TValue default.
TValue Text(std::string_view bytes) {
  TValue v;
  v.Kind = TValueKind::Text;
  v.Bytes = bytes;
  return v;
}
TValue Int(int64_t i) {
  TValue v;
  v.Kind = TValueKind::Integer;
  v.Integer = i;
  return v;
}
TValue Number(TValueKind kind, double d) {
  TValue v;
  v.Kind = kind;
  v.Number = d;
  return v;
}
// The decimals travel with each value as well as with its column, so a Decimal value can carry its
// own scale.
TValue Decimal(double d, int16_t decimals) {
  TValue v = Number(TValueKind::Decimal, d);
  v.Decimals = decimals;
  return v;
}
TValue Of(TValueKind kind) {
  TValue v;
  v.Kind = kind;
  return v;
}
// DateChars gets the stored text as two-digit day, two-digit month and four-digit year; for
// example, Date(2024, 2, 29) formats "29022024". Real false marks a date that cannot exist, such
// as 31 February in row 2, and both outputs hold that value as NULL.
TValue Date(int y, int m, int d, bool real = true) {
  TValue v;
  v.Kind = TValueKind::Date;
  v.Real = real;
  v.Year = static_cast<int16_t>(y);
  v.Month = static_cast<int8_t>(m);
  v.Day = static_cast<int8_t>(d);
  char chars[16];
  std::snprintf(chars, sizeof chars, "%02d%02d%04d", d % 100, m % 100, y % 10000);
  std::memcpy(v.DateChars, chars, sizeof v.DateChars);
  return v;
}
// Bytes holds the stored text and the numeric fields the parsed time; row 2 passes "250000" with
// real false and no fields, and both outputs load it as NULL.
TValue Time(std::string_view stored, bool real, int h = 0, int m = 0, int s = 0) {
  TValue v;
  v.Kind = TValueKind::Time;
  v.Real = real;
  v.Bytes = stored;
  v.Hour = static_cast<int8_t>(h);
  v.Minute = static_cast<int8_t>(m);
  v.Second = static_cast<int8_t>(s);
  return v;
}
// A choice is carried as text under its own kind, so Kind must be reset after Text builds it.
TValue Choice(std::string_view text) {
  TValue v = Text(text);
  v.Kind = TValueKind::Choice;
  return v;
}

// Deleted reaches the outputs as the trailing _deleted value, 1 for row 2 and 0 for the others.
struct RowSpec {
  std::vector<TValue> Values;
  bool Deleted = false;
};

// Row 1 holds values that fit, including 9007199254740993 (2^53 + 1), which a double cannot hold
// exactly. Row 2 is deleted and holds characters that need escaping, values not decoded, -inf, and
// a date and a time that are not real. Row 3 holds the int64 minimum, NaN, a BadDate and a decimal
// past double precision.
std::vector<RowSpec> Rows() {
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {{Text("M\x81ller"), Int(255), Int(65535), Int(-5), Int(9007199254740993LL), Decimal(12.5, 2),
        Decimal(3.5, 1), Number(TValueKind::Floating, 1234.5), Date(2024, 2, 29), Time("235959", true, 23, 59, 59),
        Choice("yes"), Of(TValueKind::NotDecoded), Text("\xE1"), Text("")},
       false},
      {{Text("a\tb\nc\\d\re\"f"), Of(TValueKind::Null), Of(TValueKind::Null), Int(-2147483648LL),
        Of(TValueKind::NotDecoded), Decimal(-0.001, 2), Number(TValueKind::Floating, -inf),
        Number(TValueKind::Floating, -1.25e-300), Date(1999, 2, 31, false), Time("250000", false), Of(TValueKind::Null),
        Of(TValueKind::NotDecoded), Text("\\N"), Text("x")},
       true},
      {{Text(""), Int(0), Int(0), Int(0), Int(-9223372036854775807LL - 1), Decimal(12345678901234567.0, 2),
        Number(TValueKind::Floating, 1e37), Number(TValueKind::Floating, std::nan("")), Of(TValueKind::BadDate),
        Of(TValueKind::Null), Choice("Choice_7"), Of(TValueKind::NotDecoded), Of(TValueKind::Null), Text(".")},
       false},
  };
}

// Columns keeps only the address of `columns`, so the vector must outlive the form that is begun
// with it. Every name field gets the same text, and the version and code page are fixed at 5 and
// 437.
TFormStart Start(const std::vector<TColumnInfo>& columns, const std::string& formName, char selection) {
  TFormStart start;
  start.TableEntry = formName;
  start.TableName = formName;
  start.FormName = formName;
  start.OutputName = formName;
  start.Selection = selection;
  start.Version = 5;
  start.CodePage = 437;
  start.Columns = &columns;
  return start;
}

// Writes the rows as one form of `writer`.
void WriteForm(TSqlWriter& writer, const std::string& formName, char selection = 'A') {
  // Kept in a local for the whole form, from BeginForm through EndForm, because Start stores only
  // a pointer to it.
  const std::vector<TColumnInfo> columns = Columns();
  writer.BeginForm(Start(columns, formName, selection));
  long long number = 0;
  for (const RowSpec& row : Rows()) {
    TRow r;
    // Record numbers start at 1; the report's "record 2" names the second row of Rows.
    r.Number = ++number;
    // The pointer is valid only while `row` lives; the temporary returned by Rows() lasts until
    // the loop ends.
    r.Values = row.Values.data();
    r.Deleted = row.Deleted;
    writer.Row(r);
  }
  writer.EndForm(TFormEnd::Complete);
}

// The form name is in code page 437. kTableName is the same name as the report and both databases
// hold it after conversion to UTF-8.
const char kFormName[] = "Caf\x82 \"Orders\" 1";  // "Café "Orders" 1" in 437
const char kTableName[] = "Caf\xC3\xA9 \"Orders\" 1";

// The first member marks NULL, so kNull differs from V(""), which is an empty non-null value (row
// 1's last text, for example).
CopyValue V(const std::string& text) { return CopyValue{false, text}; }
const CopyValue kNull{true, ""};

TEST(PostgresScriptTest, LoadsIntoARealServerTwiceWithTypesValuesAndReports) {
  detest::TempFolder temp;
  const std::string path = temp.File("Test.sql");
  // The writer owns its output; FinishRun must come after Report, whose counts cover the form just
  // written.
  TSqlWriter writer(std::make_unique<TPostgresScriptWriter>(path));
  WriteForm(writer, kFormName);
  const TSqlFormReport report = writer.Report();
  writer.FinishRun();

  // No temporary file is left beside the script.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 1);

  // The report names the converted table, not the code-page form name.
  EXPECT_EQ(report.Table, kTableName);
  // Two dates are unfit: the two Born values that load as NULL in rows 2 and 3. The time count
  // matches row 2's At.
  EXPECT_EQ(report.Counts[static_cast<size_t>(TUnfitKind::Date)], 2);
  EXPECT_EQ(report.Counts[static_cast<size_t>(TUnfitKind::Time)], 1);
  EXPECT_EQ(report.Counts[static_cast<size_t>(TUnfitKind::Number)], 3);
  EXPECT_EQ(report.Counts[static_cast<size_t>(TUnfitKind::Digits)], 0);
  // The six first entries equal the sum of the counts, 2 + 1 + 3 + 0.
  ASSERT_EQ(report.First.size(), 6u);
  EXPECT_EQ(DescribeUnfit(report.First[0]),
            std::string(kTableName) +
                " record 2, field Big: a number that is not finite or does not fit its column, left NULL "
                "(outside the 64-bit range)");

  PostgresServer server;
  server.CreateDatabase("test");
  // The column types follow StoredSize: 1 byte gives smallint, 2 bytes give integer (65535 is past
  // smallint's 32767), 4 give integer and 8 give bigint. Text columns become character varying of
  // their stored size; Choice and Other become text; _deleted is appended as smallint.
  const std::string expectedTypes =
      "Name\tcharacter varying(20)\nSmall\tsmallint\nWord\tinteger\nLong\tinteger\nBig\tbigint\n"
      "Price\tnumeric(311,2)\nRate\tnumeric(40,1)\nRatio\tdouble precision\nBorn\tdate\n"
      "At\ttime without time zone\nKind\ttext\nOdd\ttext\nn\xC3\xA4me \"x\"\tcharacter varying(5)\n"
      "NAME_2\tcharacter varying(5)\n_deleted\tsmallint\n";
  // Row 1's Price is padded to the column's two decimals. Row 2's -0.001 becomes 0.00, its escapes
  // come back unchanged, and its literal text "\N" stays text rather than NULL. Row 3's
  // 12345678901234567.0 arrives as 12345678901234568, the nearest double.
  const std::vector<CopyRow> expected = {
      {V("M\xC3\xBCller"), V("255"), V("65535"), V("-5"), V("9007199254740993"), V("12.50"), V("3.5"), V("1234.5"),
       V("2024-02-29"), V("23:59:59"), V("yes"), kNull, V("\xC3\x9F"), V(""), V("0")},
      {V("a\tb\nc\\d\re\"f"), kNull, kNull, V("-2147483648"), kNull, V("0.00"), kNull, V("-1.25e-300"), kNull, kNull,
       kNull, kNull, V("\\N"), V("x"), V("1")},
      {V(""), V("0"), V("0"), V("0"), V("-9223372036854775808"), V("12345678901234568.00"),
       V("10000000000000000000000000000000000000.0"), kNull, kNull, kNull, V("Choice_7"), kNull, kNull, V("."),
       V("0")},
  };
  // The same script is loaded twice into one database. Each load must succeed without errors and
  // leave the same types and the same three rows, so a second run replaces the table instead of
  // adding to it.
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    const detest::PsqlResult r = server.LoadScript("test", path);
    ASSERT_EQ(r.Status, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    // format_type with atttypmod gives the declared length and precision, which information_schema
    // alone does not. The regclass literal quotes the table name, doubling its inner quotes.
    EXPECT_EQ(server.CopyOut("test",
                             "SELECT column_name, format_type(atttypid, atttypmod) FROM information_schema.columns "
                             "JOIN pg_attribute ON attrelid = '\"Caf\xC3\xA9 \"\"Orders\"\" 1\"'::regclass "
                             "AND attname = column_name WHERE table_name = 'Caf\xC3\xA9 \"Orders\" 1' "
                             "ORDER BY ordinal_position"),
              expectedTypes);
    const auto rows = CopyRows(server.CopyOut("test", "SELECT * FROM \"Caf\xC3\xA9 \"\"Orders\"\" 1\""));
    EXPECT_EQ(rows, expected);
  }
}

// The SQLite database's rows: per value its typeof and its text.
std::vector<std::vector<std::string>> SqliteRows(const std::string& path, const std::string& query) {
  // EXPECT rather than ASSERT because the helper returns a value. If prepare fails, stmt stays
  // null, the loop is skipped and the empty result fails the caller's comparison.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::vector<std::string>> rows;
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const int type = sqlite3_column_type(stmt, i);
      // Each value becomes its storage class, then a colon and its text; a NULL is just "null".
      std::string text = type == SQLITE_NULL ? "null" : type == SQLITE_INTEGER ? "integer" : type == SQLITE_FLOAT ? "real" : type == SQLITE_TEXT ? "text" : "blob";
      if (type == SQLITE_FLOAT) {
        char buf[40];
        // Doubles are printed with to_chars, the shortest form that round-trips, so 1e37 reads
        // "1e+37" and 12.5 reads "12.5" whatever text SQLite would produce.
        const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(stmt, i));
        text += ":" + std::string(buf, r.ptr);
      } else if (type != SQLITE_NULL) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        // The length comes from sqlite3_column_bytes, so text with tabs, newlines or embedded zero
        // bytes comes back whole.
        text += ":" + std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      }
      row.push_back(text);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

TEST(SqliteOutputTest, HoldsEveryValueWithItsTypeAndPassesTheIntegrityCheck) {
  detest::TempFolder temp;
  const std::string path = temp.File("Test.sqlite");
  TSqlWriter writer(std::make_unique<TSqliteWriter>(path));
  WriteForm(writer, kFormName);
  const TSqlFormReport report = writer.Report();
  writer.FinishRun();
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 1);
  // Only SQLite loses digits: Price 12345678901234567.00 cannot be held exactly, while the
  // script's numeric column keeps it.
  EXPECT_EQ(report.Counts[static_cast<size_t>(TUnfitKind::Digits)], 1);  // 12345678901234567.00
  // The total is seven: the six unfit values the script also reports, plus this Digits one.
  EXPECT_EQ(report.Total(), 7);

  // integrity_check returns a single row, "ok", when the file is sound.
  EXPECT_EQ(SqliteRows(path, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"text:ok"}}));
  // Date and time columns are declared DATE and TIME, the Odd column has no declared type, and
  // _deleted is INTEGER.
  EXPECT_EQ(SqliteRows(path, "SELECT name, type FROM pragma_table_info('Caf\xC3\xA9 \"Orders\" 1')"),
            (std::vector<std::vector<std::string>>{
                {"text:Name", "text:TEXT"}, {"text:Small", "text:INTEGER"}, {"text:Word", "text:INTEGER"},
                {"text:Long", "text:INTEGER"}, {"text:Big", "text:INTEGER"}, {"text:Price", "text:NUMERIC"},
                {"text:Rate", "text:NUMERIC"}, {"text:Ratio", "text:REAL"}, {"text:Born", "text:DATE"},
                {"text:At", "text:TIME"}, {"text:Kind", "text:TEXT"}, {"text:Odd", "text:"},
                {"text:n\xC3\xA4me \"x\"", "text:TEXT"}, {"text:NAME_2", "text:TEXT"},
                {"text:_deleted", "text:INTEGER"}}));
  // Row 2's Price -0.001 is 0 at two decimals and is stored as integer 0, where PostgreSQL shows
  // 0.00. Row 3's Rate 1e37 stays real and Price becomes integer 12345678901234568.
  const std::vector<std::vector<std::string>> expected = {
      // NUMERIC keeps a whole value as an integer, as SQLite does with that affinity.
      {"text:M\xC3\xBCller", "integer:255", "integer:65535", "integer:-5", "integer:9007199254740993",
       "real:12.5", "real:3.5", "real:1234.5", "text:2024-02-29", "text:23:59:59", "text:yes", "null",
       "text:\xC3\x9F", "text:", "integer:0"},
      {"text:a\tb\nc\\d\re\"f", "null", "null", "integer:-2147483648", "null", "integer:0", "null",
       "real:-1.25e-300", "null", "null", "null", "null", "text:\\N", "text:x", "integer:1"},
      {"text:", "integer:0", "integer:0", "integer:0", "integer:-9223372036854775808", "integer:12345678901234568",
       "real:1e+37", "null", "null", "null", "text:Choice_7", "null", "null", "text:.", "integer:0"},
  };
  EXPECT_EQ(SqliteRows(path, "SELECT * FROM \"Caf\xC3\xA9 \"\"Orders\"\" 1\""), expected);
}

// Rows are inserted many to a statement where there are enough of them, one
// by one for the rest: every row in order with its values, whatever the count
// a call gives; a table rolled back leaves the file as before it.
TEST(SqliteOutputTest, InsertsEveryRowInOrderWhateverTheCountOfACallAndDropsATable) {
  // Packs one row of three values as a tag byte followed by a payload in host byte order. An
  // integer takes 8 bytes and a NULL only its tag; text takes a 32-bit length and its bytes; a
  // real takes 8 bytes. For i = 3 the row is -79, NULL, 0.75.
  auto pack = [](std::string& out, long long i) {
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    const int64_t number = i * 7 - 100;
    out += static_cast<char>(packedrow::kInteger);
    put(&number, sizeof number);
    if (i % 3 == 0) {
      out += static_cast<char>(packedrow::kNull);
    } else {
      const std::string text = "row " + std::to_string(i);
      const uint32_t size = static_cast<uint32_t>(text.size());
      out += static_cast<char>(packedrow::kText);
      put(&size, sizeof size);
      out += text;
    }
    const double real = i / 4.0;
    out += static_cast<char>(packedrow::kReal);
    put(&real, sizeof real);
  };
  // Counts of rows per call on both sides of 32, one of 70 and one that sends all 200 at once;
  // each count gets a fresh folder and file.
  for (const size_t perCall : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{70}, size_t{200}}) {
    detest::TempFolder temp;
    const std::string path = temp.File("Rows.sqlite");
    TSqliteWriter output(path);
    // A table is begun, given one row, then dropped. DropTable must report success, and
    // sqlite_master must afterwards list only T.
    output.BeginTable("Dropped", {"x"}, {"INTEGER"});
    std::string one;
    pack(one, 1);
    output.Rows(one.data(), one.size(), 1);
    EXPECT_TRUE(output.DropTable());
    output.BeginTable("T", {"n", "t", "r"}, {"INTEGER", "TEXT", "REAL"});
    constexpr long long kRows = 200;
    // The rows are sent in chunks of perCall, with the last chunk cut at kRows; with 70, the calls
    // carry 70, 70 and 60 rows.
    for (long long first = 1; first <= kRows; first += static_cast<long long>(perCall)) {
      std::string bytes;
      size_t rows = 0;
      for (long long i = first; i < first + static_cast<long long>(perCall) && i <= kRows; ++i, ++rows) pack(bytes, i);
      output.Rows(bytes.data(), bytes.size(), rows);
    }
    output.EndTable();
    output.Finish();
    std::vector<std::vector<std::string>> expected;
    for (long long i = 1; i <= kRows; ++i) {
      char real[40];
      const auto r = std::to_chars(real, real + sizeof real, i / 4.0);
      expected.push_back({"integer:" + std::to_string(i * 7 - 100), i % 3 == 0 ? "null" : "text:row " + std::to_string(i),
                          "real:" + std::string(real, r.ptr)});
    }
    // ORDER BY rowid checks the insertion order as well as the values.
    EXPECT_EQ(SqliteRows(path, "SELECT * FROM T ORDER BY rowid"), expected) << perCall;
    EXPECT_EQ(SqliteRows(path, "SELECT name FROM sqlite_master"), (std::vector<std::vector<std::string>>{{"text:T"}}))
        << perCall;
  }
}

TEST(SqlWriterTest, RepeatsOrRefusesASecondEntryForOneTableAndLeavesNoTableForAFormWithoutFields) {
  detest::TempFolder temp;
  TSqlWriter writer(std::make_unique<TSqliteWriter>(temp.File("T.sqlite")));
  std::string message;
  // The first entry for the Orders table is written.
  EXPECT_EQ(writer.Check("Orders=All", message), TSqlWriter::TVerdict::Write);
  WriteForm(writer, "Orders", 'L');
  // After Orders was written with selection 'L', the entry "ORDERS=live" for the same table in
  // other case is a Repeat, while "orders=All" is refused with the message that names the earlier
  // entry.
  EXPECT_EQ(writer.Check("ORDERS=live", message), TSqlWriter::TVerdict::Repeat);
  EXPECT_EQ(writer.Check("orders=All", message), TSqlWriter::TVerdict::Refuse);
  EXPECT_EQ(message, "the table orders is already written in this run by the entry Orders: entry orders=All not exported");
  // "Order" names another table, so it is written.
  EXPECT_EQ(writer.Check("Order", message), TSqlWriter::TVerdict::Write);
  const std::vector<TColumnInfo> none;
  // A form without columns creates no table: sqlite_master ends up with Orders alone.
  writer.BeginForm(Start(none, "Empty", 'L'));
  writer.EndForm(TFormEnd::Complete);
  writer.FinishRun();
  EXPECT_EQ(SqliteRows(temp.File("T.sqlite"), "SELECT name FROM sqlite_master"),
            (std::vector<std::vector<std::string>>{{"text:Orders"}}));
  // Orders, written with selection 'L', has no _deleted column, unlike the 'A' tables of the tests
  // above.
  EXPECT_EQ(SqliteRows(temp.File("T.sqlite"), "SELECT count(*) FROM pragma_table_info('Orders') WHERE name = '_deleted'"),
            (std::vector<std::vector<std::string>>{{"integer:0"}}));
}

TEST(SqlWriterTest, AnAbandonedRunLeavesTheOlderFileAndNoTemporaryFile) {
  // The same check runs for both outputs: a file holding "older" already sits where the run would
  // write.
  for (const char* name : {"T.sqlite", "T.sql"}) {
    SCOPED_TRACE(name);
    detest::TempFolder temp;
    detest::WriteFile(temp.File(name), "older");
    {
      std::unique_ptr<TSqlOutput> output;
      if (std::string(name) == "T.sql") {
        output = std::make_unique<TPostgresScriptWriter>(temp.File(name));
      } else {
        output = std::make_unique<TSqliteWriter>(temp.File(name));
      }
      TSqlWriter writer(std::move(output));
      WriteForm(writer, "Orders");
      writer.AbandonRun();
    }
    // AbandonRun leaves the old file's bytes untouched, and the folder still holds only that one
    // file.
    EXPECT_EQ(detest::ReadFile(temp.File(name)), "older");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
