// Rows written straight from their records by the lossless text and the SQL
// outputs: byte for byte what the same writers make of the rows' typed values,
// with the same values counted, for every option and every kind of field,
// values that are no value of their kind included.
#include <gtest/gtest.h>

#ifdef VELDRUNE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "export/formats/makewriter.h"
#include "export/formats/sqlwriter.h"

namespace {

using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

// Record size of the Edge form; field starts count from 1, so byte 96 is the last one, and Past
// (90 to 99) and PastNumber (94 to 97) both reach past it.
constexpr uint16_t kLength = 96;

// Every kind of field, and values of each that are no value of their kind.
FormSpec Edge(int records) {
  FormSpec f;
  f.Name = "Edge";
  f.FileName = "EDGE.DBM";
  f.RecordLength = kLength;
  f.RecordCount = records;
  // The helpers build a field at a 1-based start and width; Type, SubType and Attributes are then
  // changed on the local copy, and that changed copy is what goes into Fields.
  FieldSpec date = detest::TextField("Date", 1, 6);
  date.Type = 4;
  FieldSpec days = detest::NumberField("Days", 7, 4);
  days.Type = 4;
  days.SubType = 1;
  FieldSpec time = detest::TextField("Time", 11, 6);
  time.Type = 5;
  FieldSpec other = detest::TextField("Other", 17, 2);
  other.Type = 9;
  FieldSpec key = detest::TextField("Name", 70, 16);
  key.Attributes = 0x08;
  f.Fields = {date,
              days,
              time,
              other,
              detest::NumberField("I1", 19, 1),
              detest::NumberField("I2", 20, 2),
              detest::NumberField("I4", 22, 4),
              detest::NumberField("I8", 26, 8),
              detest::NumberField("Fixed", 34, 8, 1, 12, 6),
              detest::NumberField("F4", 42, 4, 1, 7, 4),
              detest::NumberField("Exp", 46, 8, 2, 12),
              detest::NumberField("E4", 54, 4, 2, 9),
              detest::NumberField("Odd", 58, 3),
              detest::ChoiceField("C", 61, {"one", "t\"w,o", "dr\x94i"}),
              detest::NumberField("Wide", 62, 8, 1, 30, 3),
              key,
              detest::TextField("Past", 90, 10),
              detest::NumberField("PastNumber", 94, 4)};
  // Each table is indexed by i modulo its own length (7 names, 6 dates, 7 times), so records
  // combine entries differently; for example, record 8 takes names[1], dates[2] and times[1].
  const char* names[] = {"Bell, \"Book\"", "M\x81ller", "a;b\r\nc", "", "x-0.5 E", "0", "Gr\x81\xe1" "e\\d\t\"12345\r\n"};
  const char* dates[] = {"311299", "3112AB", "000000", "      ", "300299", "0101\x81\x82"};
  const char* times[] = {"093005", "25xx99", "245959", "\x81\x82" "0000", "000000", "235960", "120000"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // wide holds huge magnitudes, both infinities, NaN and negative zero; exact holds decimals such
  // as 0.1 and 99999.995 that a double keeps only approximately, and 12345678901234567, an odd
  // integer beyond the 2^53 that a double counts exactly.
  const double wide[] = {1e37, -2.5e40, inf, nan, 123456789012.3456, 0.125, -0.0};
  const double exact[] = {1234567.891, 0.1, -0.005, 99999.995, 1e35, 12345678901234567.0};
  // The day counts include both ends of the 32-bit range.
  const int32_t dayCounts[] = {0, 1, 80000, -700000, 2147483647, -2147483647 - 1, 3000000};
  for (int i = 0; i < records; ++i) {
    // The second argument is true for records 3, 10, 17 and every seventh after them: 60 of the
    // 420 records that Open builds.
    Record r(kLength, i % 7 == 3);
    r.Text(1, dates[i % 6]).I32(7, dayCounts[i % 7]).Text(11, times[i % 7]).Text(17, "zz");
    // Each number field takes the null branch on its own period (9, 8, 10, 11, ...), so record 0
    // is null in every field that has a null branch. The casts wrap: record 18 writes I2 as
    // 18*4099 = 73782, stored as 8246, and I4 as 142542 - 1000000 = -857458.
    i % 9 == 0 ? r.NullNumber(19, 1) : r.U8(19, static_cast<uint8_t>(i * 37));
    i % 8 == 0 ? r.NullNumber(20, 2) : r.U16(20, static_cast<uint16_t>(i * 4099));
    i % 10 == 0 ? r.NullNumber(22, 4) : r.I32(22, i * 7919 - 1000000);
    if (i % 11 == 0) r.NullNumber(26, 8);
    else r.F64(26, i % 5 == 0 ? 1e300 : i % 5 == 1 ? -9.3e18 : i * -2.7);
    if (i % 12 == 0) r.NullNumber(34, 8);
    else r.F64(34, i % 4 == 0 ? wide[i % 7] : exact[i % 6]);
    // Record 6 stores infinity as a float, and record 8 stores 8/16 = 0.5.
    i % 13 == 0 ? r.NullNumber(42, 4) : r.F32(42, i % 6 == 0 ? static_cast<float>(inf) : static_cast<float>(i) / 16);
    // Exp has no null branch. The multiple-of-14 test comes first, so record 42 gets -infinity
    // rather than NaN; other multiples of 3 get NaN, and the rest get i*1.5e-7.
    r.F64(46, i % 14 == 0 ? -inf : i % 3 == 0 ? nan : i * 1.5e-7);
    i % 15 == 0 ? r.NullNumber(54, 4) : r.F32(54, static_cast<float>(i) * -3.25f);
    // Odd records fill the three bytes with 01 02 03, and even records take the null form.
    if (i % 2 == 0) r.NullNumber(58, 3);
    else r.Bytes(58, std::string("\x01\x02\x03", 3));
    // The choice byte runs 0 to 4 and then 200, while C lists three choices, so indexes 3, 4 and
    // 200 name none of them.
    r.U8(61, static_cast<uint8_t>(i % 6 == 5 ? 200 : i % 6));
    if (i % 16 == 0) r.NullNumber(62, 8);
    else r.F64(62, wide[i % 7] * (i % 2 ? 1 : 1e-30));
    r.Text(70, names[i % 7]);
    f.Records.push_back(r);
  }
  return f;
}

// Hands a writer the rows with their typed values, one by one on the
// export's own thread: the writer's way before rows came without values.
class ValuesOnly : public TWriter {
 public:
  // The wrapper holds only a reference, so the wrapped writer must outlive it; both helpers below
  // call FinishRun on the wrapped writer after the wrapper has left scope.
  explicit ValuesOnly(TWriter& writer) : writer_(writer) {}
  bool FilePerForm() const override { return writer_.FilePerForm(); }
  // Reporting true makes the export hand typed values with every row, while the wrapped writer,
  // asked directly, requests none.
  bool NeedsValues() const override { return true; }
  void BeginForm(const TFormStart& form) override { writer_.BeginForm(form); }
  void Row(const TRow& row) override {
    // The typed values promised by NeedsValues must actually arrive; the row is then forwarded
    // unchanged.
    EXPECT_NE(row.Values, nullptr);
    writer_.Row(row);
  }
  void EndForm(TFormEnd end) override { writer_.EndForm(end); }
  void FailForm() noexcept override { writer_.FailForm(); }
  TValueCounts ValueCounts() const override { return writer_.ValueCounts(); }
  void FinishRun() override { writer_.FinishRun(); }
  void AbandonRun() noexcept override { writer_.AbandonRun(); }

 private:
  TWriter& writer_;
};

class RecordPathTest : public testing::Test {
 protected:
  // Writes a new database holding only the Edge form with 420 records under the given version
  // byte, then points db_ at it and the exports at the output folder.
  void Open(uint8_t versionByte) {
    detest::DatabaseSpec desc;
    desc.VersionByte = versionByte;
    desc.WithConfiguration = true;
    desc.CenturyPivot = 30;
    desc.Forms = {Edge(420)};
    db_.SetDatabasePath(detest::WriteDatabase(dbFolder_.Path(), desc));
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    options_.OutputFolder = outFolder_.Path();
  }
  // The text output of one export, with or without typed values.
  std::string Text(bool values, const std::string& entry, ExportResult& result) {
    // A new writer for each call means the direct and typed runs share no state. Both runs write
    // Edge.csv in the same folder, so the text is read here, before the next call writes the file
    // again.
    const std::unique_ptr<TWriter> writer = MakeTextWriter(options_);
    std::ostringstream log;
    if (values) {
      ValuesOnly wrapper(*writer);
      result = ExportForm(entry, db_, options_, log, wrapper);
    } else {
      result = ExportForm(entry, db_, options_, log, *writer);
      // The direct run counts as the record path only if the writer itself asks for no values, and
      // this check guards that.
      EXPECT_FALSE(writer->NeedsValues());
    }
    writer->FinishRun();
    return detest::ReadFile(outFolder_.File("Edge.csv"));
  }
  // One SQL export of `format` into `file`, with or without typed values: its report.
  TSqlFormReport Sql(bool values, TOutputFormat format, const std::string& entry, const std::string& file) {
    // Unlike Text, the caller names the output file here, so the direct and typed runs leave
    // separate files that can be compared afterwards.
    const std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(format, outFolder_.File(file));
    std::ostringstream log;
    if (values) {
      ValuesOnly wrapper(*writer);
      ExportForm(entry, db_, options_, log, wrapper);
    } else {
      ExportForm(entry, db_, options_, log, *writer);
      EXPECT_FALSE(writer->NeedsValues());
    }
    writer->FinishRun();
    return writer->Report();
  }
  // Two reports agree when their counts are equal and their first-named lists have the same length
  // and the same description at each index. The ASSERT on the sizes stops the helper before it
  // indexes lists of different lengths.
  static void ExpectSameReport(const TSqlFormReport& a, const TSqlFormReport& b) {
    EXPECT_EQ(a.Counts, b.Counts);
    ASSERT_EQ(a.First.size(), b.First.size());
    for (size_t i = 0; i < a.First.size(); ++i) EXPECT_EQ(DescribeUnfit(a.First[i]), DescribeUnfit(b.First[i])) << i;
  }

  detest::TempFolder dbFolder_;
  detest::TempFolder outFolder_;
  TDEInfoRec db_;
  ExportOptions options_;
};

TEST_F(RecordPathTest, TheLosslessTextIsTheSameForEveryOption) {
  // Each version byte gets its own database; compared reaches 3 × 2 × 2 × 2 × 9 × 2 = 432 runs per
  // version.
  for (const uint8_t version : {uint8_t{5}, uint8_t{1}}) {
    Open(version);
    int compared = 0;
    for (const TEncoding encoding : {TEncoding::Stored, TEncoding::Utf8, TEncoding::Utf8Bom}) {
      for (const TQuoting quoting : {TQuoting::Original, TQuoting::Rfc4180}) {
        for (const bool iso : {false, true}) {
          for (const TNullNumber null : {TNullNumber::Zero, TNullNumber::Blank}) {
            // Delimiters that are characters of numbers, dates and times make RFC 4180 quote them.
            for (const char delimiter : {',', '0', '-', '.', ' ', ':', 'E', '"', '\t'}) {
              options_.Encoding = encoding;
              options_.Quoting = quoting;
              options_.IsoDates = iso;
              options_.NullNumber = null;
              options_.Delimiter = delimiter;
              // Without it, the original text's options would go to the original writer.
              options_.DeletedColumn = delimiter == ',' || delimiter == '0' ||
                                       (encoding == TEncoding::Stored && quoting == TQuoting::Original && !iso);
              // The '-' and '.' delimiters also switch the stored and output date settings, so
              // those settings get crossed with the other options too.
              options_.StoredDateOrder = delimiter == '-' ? 'A' : 'B';
              options_.OutputDates = delimiter == '.' ? 'M' : 'B';
              for (const char* entry : {"Edge=All", "Edge"}) {
                ExportResult direct, typed;
                const std::string fromRecords = Text(false, entry, direct);
                const std::string fromValues = Text(true, entry, typed);
                // The trace is set up here and applies to every expectation that follows in this
                // iteration.
                SCOPED_TRACE(testing::Message() << "version " << int{version} << ", encoding "
                                                << static_cast<int>(encoding) << ", quoting "
                                                << static_cast<int>(quoting) << ", iso " << iso << ", null "
                                                << static_cast<int>(null) << ", delimiter '" << delimiter << "', "
                                                << entry);
                EXPECT_EQ(fromRecords, fromValues);
                // Besides the bytes, the counts must agree, and the lower bounds show that the
                // fixture really exercises the kept-as-stored path on every run.
                EXPECT_EQ(direct.ValuesKeptAsStored, typed.ValuesKeptAsStored);
                EXPECT_EQ(direct.Records, typed.Records);
                EXPECT_GT(direct.Records, 300);
                EXPECT_GT(direct.ValuesKeptAsStored, 100);
                ++compared;
              }
            }
          }
        }
      }
    }
    // There are 432 runs per version, so this fails only if the loops stop early.
    EXPECT_GT(compared, 300);
  }
}

TEST_F(RecordPathTest, ThePostgresScriptIsTheSame) {
  for (const uint8_t version : {uint8_t{5}, uint8_t{1}}) {
    Open(version);
    // The SQL script is also compared for the "Edge=D" entry, which the text test leaves out.
    for (const char* entry : {"Edge=All", "Edge=D", "Edge"}) {
      SCOPED_TRACE(testing::Message() << "version " << int{version} << ", " << entry);
      const TSqlFormReport direct = Sql(false, TOutputFormat::PostgreSQL, entry, "direct.sql");
      const TSqlFormReport typed = Sql(true, TOutputFormat::PostgreSQL, entry, "typed.sql");
      // Both Sql calls have already run FinishRun, so both files are complete when they are read.
      const std::string script = detest::ReadFile(outFolder_.File("direct.sql"));
      EXPECT_EQ(script, detest::ReadFile(outFolder_.File("typed.sql")));
      EXPECT_GT(script.size(), 5000u);
      ExpectSameReport(direct, typed);
      // Of each kind: dates, times, numbers left NULL; SQLite's rounding is not the script's.
      EXPECT_GT(direct.Counts[0], 0);
      EXPECT_GT(direct.Counts[1], 0);
      EXPECT_GT(direct.Counts[2], 0);
    }
  }
}

#ifdef VELDRUNE_HAVE_SQLITE
// The table and every row of the one table of the SQLite database `path`:
// each value's type and text.
std::vector<std::string> DumpRows(const std::string& path) {
  // The schema statements come first in the list, so a difference in table definitions also makes
  // two dumps unequal.
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // The database is opened read-only, so dumping it cannot change the file being compared.
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master", -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) rows.push_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
  sqlite3_finalize(select);
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM \"Edge\" ORDER BY rowid", -1, &select, nullptr), SQLITE_OK);
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(select); ++c) {
      // The type is read before the text because sqlite3_column_text may convert the value, after
      // which sqlite3_column_type is undefined; SQLite codes the types as 1 integer, 2 float, 3
      // text, 4 blob and 5 null.
      row += std::to_string(sqlite3_column_type(select, c)) + ":";
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
      // NULL yields a null pointer and appends nothing, so a null cell reads "5:|"; taking the
      // byte count keeps any embedded zero bytes.
      if (text) row.append(text, static_cast<size_t>(sqlite3_column_bytes(select, c)));
      row += '|';
    }
    rows.push_back(row);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

TEST_F(RecordPathTest, TheSqliteDatabaseHoldsTheSameRows) {
  for (const uint8_t version : {uint8_t{5}, uint8_t{1}}) {
    Open(version);
    for (const char* entry : {"Edge=All", "Edge"}) {
      SCOPED_TRACE(testing::Message() << "version " << int{version} << ", " << entry);
      const TSqlFormReport direct = Sql(false, TOutputFormat::SQLite, entry, "direct.sqlite");
      const TSqlFormReport typed = Sql(true, TOutputFormat::SQLite, entry, "typed.sqlite");
      const std::vector<std::string> rows = DumpRows(outFolder_.File("direct.sqlite"));
      EXPECT_GT(rows.size(), 300u);
      // The whole dump, schema and every row with its column types, must match between the direct
      // and the typed database.
      EXPECT_TRUE(rows == DumpRows(outFolder_.File("typed.sqlite")));
      ExpectSameReport(direct, typed);
      EXPECT_GT(direct.Counts[3], 0);  // decimals of more digits than a double keeps
    }
  }
}
#endif

}  // namespace
