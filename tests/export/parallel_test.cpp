// The export of a large form on several threads: byte for byte what the
// export's own loop writes, for every writer and option, and the same lines
// when an error or a cancellation stops it in the middle.
#include "export/core/blockpipeline.h"

#include <gtest/gtest.h>

#ifdef VELDRUNE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "everykind.h"
#include "export/core/formoutput.h"
#include "export/formats/losslesswriter.h"
#include "export/formats/originalwriter.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/makewriter.h"
#include "export/formats/sqlwriter.h"
#include "export/core/textbuffer.h"

namespace {

using detest::FormSpec;
using detest::Record;

constexpr uint16_t kLength = detest::kKindsLength;

// Every field kind (Small and Hidden left zero), values that cannot be decoded,
// deleted records; `records` records of 72 bytes (3640 to a block), the dictionary giving `count`.
FormSpec Kinds(int records, int count) {
  FormSpec f = detest::KindsForm();
  f.RecordCount = count;
  const char* names[] = {"Bell, \"Book\"", "M\x81ller", "a;b\r\nc", "", "x"};
  for (int i = 0; i < records; ++i) {
    Record r(kLength, i % 7 == 3);
    const int d = 1 + i % 31, m = 1 + i % 12, y = i % 100;
    std::string text = std::to_string(100 + d).substr(1) + std::to_string(100 + m).substr(1) +
                       std::to_string(100 + y).substr(1);
    if (i % 53 == 0) text = "3112AB";
    if (i % 59 == 0) text = "000000";
    r.Text(1, text).I32(7, i % 11 == 0 ? 0 : 1 + i * 13 % 80000).Text(11, i % 5 ? "093005" : "25xx99");
    r.U8(19, static_cast<uint8_t>(i % 200)).I32(20, i * 7919 - 500000);
    if (i % 17 == 0) r.NullNumber(24, 8);
    else r.F64(24, i * 1.25 - 3000.5);
    r.F64(32, i % 97 == 0 ? 1e300 * 1e10 : i * -0.000123).F32(40, static_cast<float>(i) / 8);
    r.F64(44, i * -2.7).U8(52, static_cast<uint8_t>(i % 5)).U16(53, static_cast<uint16_t>(i));
    r.Text(60, names[i % 5]);
    f.Records.push_back(r);
  }
  return f;
}

#ifdef _WIN32
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

// Sets VELDRUNE_THREADS for the life of the object.
class ThreadsGuard {
 public:
  explicit ThreadsGuard(const char* value) { setenv("VELDRUNE_THREADS", value, 1); }
  ~ThreadsGuard() { unsetenv("VELDRUNE_THREADS"); }
};

class ParallelTest : public testing::Test {
 protected:
  void Open(const FormSpec& form, uint8_t versionByte = 5) {
    detest::DatabaseSpec desc;
    desc.VersionByte = versionByte;
    desc.WithConfiguration = true;
    desc.CenturyPivot = 30;
    desc.Forms = {form};
    db_.SetDatabasePath(detest::WriteDatabase(dbFolder_.Path(), desc));
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    options_.OutputFolder = outFolder_.Path();
  }
  // The output file and the result of one export with `threads`.
  std::string Export(const char* threads, const std::string& entry, ExportResult* result = nullptr) {
    ThreadsGuard guard(threads);
    std::ostringstream log;
    const ExportResult r = ExportForm(entry, db_, options_, log);
    if (result) *result = r;
    return detest::ReadFile(outFolder_.File("Kinds.csv"));
  }
  // Exports both ways and compares whole files and results.
  void ExpectSame(const std::string& entry) {
    ExportResult one, many;
    const std::string single = Export("1", entry, &one);
    const std::string parallel = Export("3", entry, &many);
    EXPECT_TRUE(single == parallel) << entry << ": " << single.size() << " bytes single-threaded, "
                                    << parallel.size() << " on threads";
    EXPECT_EQ(one.Records, many.Records);
    EXPECT_EQ(one.RecordsRead, many.RecordsRead);
    EXPECT_EQ(one.DataFileShort, many.DataFileShort);
    EXPECT_EQ(one.ValuesKeptAsStored, many.ValuesKeptAsStored);
    EXPECT_EQ(one.Status, many.Status);
    if (entry != "Kinds=X") EXPECT_GT(one.Records, 0);
  }

  // One run of the SQL writer of `format` with `threads`: the report of its
  // form; the output in `file` of the output folder.
  TSqlFormReport ExportSql(const char* threads, TOutputFormat format, const std::string& entry,
                           const std::string& file) {
    ThreadsGuard guard(threads);
    std::ostringstream log;
    const std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(format, outFolder_.File(file));
    ExportForm(entry, db_, options_, log, *writer);
    writer->FinishRun();
    return writer->Report();
  }
  static void ExpectSameReport(const TSqlFormReport& one, const TSqlFormReport& many) {
    EXPECT_EQ(one.Counts, many.Counts);
    ASSERT_EQ(one.First.size(), many.First.size());
    for (size_t i = 0; i < one.First.size(); ++i) {
      EXPECT_EQ(DescribeUnfit(one.First[i]), DescribeUnfit(many.First[i])) << i;
    }
  }

  detest::TempFolder dbFolder_;
  detest::TempFolder outFolder_;
  TDEInfoRec db_;
  ExportOptions options_;
};

TEST(FormattingThreads, FewBlocksOrOneThreadKeepTheExportsOwnLoop) {
  {
    ThreadsGuard guard("1");
    EXPECT_EQ(FormattingThreads(1000), 0u);
  }
  ThreadsGuard guard("3");
  EXPECT_EQ(FormattingThreads(3), 0u);
  EXPECT_EQ(FormattingThreads(4), 3u);
}

TEST_F(ParallelTest, EveryOptionOfTheOriginalWriterGivesTheSameBytes) {
  Open(Kinds(20000, 20000));
  struct Case {
    TNullNumber Null;
    char Order;
    char Delimiter;
    const char* Qualifier;
  };
  const Case cases[] = {{TNullNumber::Zero, 'B', ',', "\""},
                        {TNullNumber::Blank, 'A', ';', ""},
                        {TNullNumber::Zero, 'M', '\t', "'"}};
  for (const Case& c : cases) {
    options_.NullNumber = c.Null;
    options_.OutputDates = c.Order;
    options_.StoredDateOrder = c.Order;
    options_.Delimiter = c.Delimiter;
    options_.TextQualifier = c.Qualifier;
    for (const char* entry : {"Kinds", "Kinds=All", "Kinds=D", "Kinds=X"}) ExpectSame(entry);
  }
}

TEST_F(ParallelTest, EveryOptionOfTheLosslessWriterGivesTheSameBytes) {
  Open(Kinds(20000, 20000));
  struct Case {
    TEncoding Encoding;
    TQuoting Quoting;
    bool Iso;
    bool Deleted;
    TNullNumber Null;
  };
  const Case cases[] = {{TEncoding::Utf8, TQuoting::Original, false, false, TNullNumber::Zero},
                        {TEncoding::Utf8Bom, TQuoting::Rfc4180, true, true, TNullNumber::Blank},
                        {TEncoding::Stored, TQuoting::Rfc4180, false, false, TNullNumber::Zero},
                        {TEncoding::Stored, TQuoting::Original, true, false, TNullNumber::Zero},
                        {TEncoding::Stored, TQuoting::Original, false, true, TNullNumber::Blank}};
  for (const Case& c : cases) {
    options_.Encoding = c.Encoding;
    options_.Quoting = c.Quoting;
    options_.IsoDates = c.Iso;
    options_.DeletedColumn = c.Deleted;
    options_.NullNumber = c.Null;
    for (const char* entry : {"Kinds=All", "Kinds=D", "Kinds"}) ExpectSame(entry);
  }
}

// The PostgreSQL script of a large form: the same bytes, and the same values
// set to NULL named and counted, whether its rows are written on threads or not.
TEST_F(ParallelTest, ThePostgresScriptIsTheSameOnThreads) {
  Open(Kinds(20000, 20000));
  for (const char* entry : {"Kinds=All", "Kinds=D", "Kinds"}) {
    const TSqlFormReport one = ExportSql("1", TOutputFormat::PostgreSQL, entry, "one.sql");
    const TSqlFormReport many = ExportSql("3", TOutputFormat::PostgreSQL, entry, "many.sql");
    const std::string single = detest::ReadFile(outFolder_.File("one.sql"));
    EXPECT_TRUE(single == detest::ReadFile(outFolder_.File("many.sql"))) << entry;
    EXPECT_GT(single.size(), 200000u) << entry;
    ExpectSameReport(one, many);
    EXPECT_GT(one.Total(), 5);
  }
}

#ifdef VELDRUNE_HAVE_SQLITE
// Every row of the first table of the SQLite database `path`, in order: each
// value's type and text.
std::vector<std::string> DumpRows(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* tables = nullptr;
  sqlite3_prepare_v2(db, "SELECT sql, name FROM sqlite_master", -1, &tables, nullptr);
  std::string name;
  while (sqlite3_step(tables) == SQLITE_ROW) {
    rows.push_back(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
    name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 1));
  }
  sqlite3_finalize(tables);
  sqlite3_stmt* select = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\" ORDER BY rowid").c_str(), -1, &select, nullptr),
            SQLITE_OK);
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(select); ++c) {
      row += std::to_string(sqlite3_column_type(select, c)) + ":";
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
      if (text) row.append(text, static_cast<size_t>(sqlite3_column_bytes(select, c)));
      row += '|';
    }
    rows.push_back(row);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

// The SQLite database of a large form: the same table and rows, and the same
// values set to NULL named and counted, on threads or not.
TEST_F(ParallelTest, TheSqliteDatabaseHoldsTheSameRowsOnThreads) {
  Open(Kinds(20000, 20000));
  for (const char* entry : {"Kinds=All", "Kinds=D", "Kinds"}) {
    const TSqlFormReport one = ExportSql("1", TOutputFormat::SQLite, entry, "one.sqlite");
    const TSqlFormReport many = ExportSql("3", TOutputFormat::SQLite, entry, "many.sqlite");
    const std::vector<std::string> single = DumpRows(outFolder_.File("one.sqlite"));
    EXPECT_GT(single.size(), 2000u) << entry;
    EXPECT_TRUE(single == DumpRows(outFolder_.File("many.sqlite"))) << entry;
    ExpectSameReport(one, many);
    EXPECT_GT(one.Total(), 5);
  }
}
#endif

// Values kept as stored are counted by the formatting threads, block by block,
// as the export's own loop counts them: times past 23:59:59, infinities and,
// with ISO dates, dates that cannot be read or name no real day.
TEST_F(ParallelTest, ValuesKeptAsStoredAreCountedOnceEach) {
  Open(Kinds(20000, 20000));
  options_.Encoding = TEncoding::Utf8;
  long long withoutIso = 0;
  for (const bool iso : {false, true}) {
    SCOPED_TRACE(iso);
    options_.IsoDates = iso;
    ExportResult one, many;
    Export("1", "Kinds=All", &one);
    Export("3", "Kinds=All", &many);
    EXPECT_EQ(many.ValuesKeptAsStored, one.ValuesKeptAsStored);
    // At least each "25xx99" (every fifth record) and each infinity (every 97th).
    EXPECT_GE(one.ValuesKeptAsStored, 20000 / 5 + 20000 / 97);
    if (!iso) withoutIso = one.ValuesKeptAsStored;
    // ISO dates add the dates whose year cannot be read ("3112AB"), which the original writes "Error".
    if (iso) EXPECT_GT(one.ValuesKeptAsStored, withoutIso);
  }
}

// The same values named one by one (those of the lowest records, with what
// their fields store), on threads or not.
void ExpectSameNamed(const ExportResult& one, const ExportResult& many, TValueFate fate) {
  ASSERT_EQ(one.NamedValues.size(), kNamedPerFate);
  ASSERT_EQ(many.NamedValues.size(), one.NamedValues.size());
  long long last = 0;
  for (size_t i = 0; i < one.NamedValues.size(); ++i) {
    const ExportResult::TNamedField& a = one.NamedValues[i];
    const ExportResult::TNamedField& b = many.NamedValues[i];
    EXPECT_EQ(a.Fate, fate) << i;
    EXPECT_GE(a.Record, last) << i;
    last = a.Record;
    EXPECT_EQ(std::tie(a.Record, a.Field, a.Fate, a.Stored), std::tie(b.Record, b.Field, b.Fate, b.Stored)) << i;
  }
  EXPECT_EQ(one.NamedValues.front().Record, 1);  // the first record holds such values
  EXPECT_LT(last, 1000);  // and the hundredth lies in the first block
}

TEST_F(ParallelTest, NamedValuesAreTheSameOnThreads) {
  Open(Kinds(20000, 20000));
  options_.Encoding = TEncoding::Utf8;
  options_.IsoDates = true;
  ExportResult one, many;
  Export("1", "Kinds=All", &one);
  Export("3", "Kinds=All", &many);
  ExpectSameNamed(one, many, TValueFate::KeptAsStored);
#ifdef VELDRUNE_HAVE_SQLITE
  if (!SqliteAvailable()) return;
  auto sql = [&](const char* threads, const std::string& file) {
    ThreadsGuard guard(threads);
    std::ostringstream log;
    const std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(TOutputFormat::SQLite, outFolder_.File(file));
    ExportResult result = ExportForm("Kinds=All", db_, options_, log, *writer);
    writer->FinishRun();
    return result;
  };
  const ExportResult nullOne = sql("1", "one.sqlite");
  const ExportResult nullMany = sql("3", "many.sqlite");
  EXPECT_GT(nullOne.ValuesSetToNull, static_cast<long long>(kNamedPerFate));
  ExpectSameNamed(nullOne, nullMany, TValueFate::SetToNull);
#endif
}

TEST_F(ParallelTest, AFourXDatabaseGivesTheSameBytes) {
  Open(Kinds(20000, 20000), 1);
  ExpectSame("Kinds=All");
  options_.DeletedColumn = true;
  ExpectSame("Kinds=All");
}

TEST_F(ParallelTest, AShortDataFileGivesTheSameBytes) {
  // The dictionary gives more records than the file holds, which ends in part of a record.
  FormSpec form = Kinds(19000, 25000);
  Open(form);
  const std::string path = dbFolder_.File("KINDS.DBM");
  std::string bytes = detest::ReadFile(path);
  bytes.resize(bytes.size() - 30);
  detest::WriteFile(path, bytes);
  ExpectSame("Kinds=All");
  options_.Encoding = TEncoding::Utf8;
  ExpectSame("Kinds=All");
  ExportResult result;
  Export("2", "Kinds=All", &result);
  EXPECT_TRUE(result.DataFileShort);
  EXPECT_EQ(result.RecordsRead, 18999);
}

struct FailAt {
  static inline long long At = 0;
  static void Hook(long long written) {
    if (written == At) throw std::runtime_error("stop");
  }
};

TEST_F(ParallelTest, AnErrorAtAnyRecordLeavesTheSameLines) {
  Open(Kinds(20000, 20000));
  for (const bool lossless : {false, true}) {
    options_.Encoding = lossless ? TEncoding::Utf8 : TEncoding::Stored;
    for (const long long at : {1LL, 3000LL, 3121LL, 9000LL, 17142LL}) {
      FailAt::At = at;
      SetExportRecordHook(&FailAt::Hook);
      std::string single, parallel;
      EXPECT_THROW(single = Export("1", "Kinds"), std::runtime_error);
      single = detest::ReadFile(outFolder_.File("Kinds.csv"));
      EXPECT_THROW(parallel = Export("2", "Kinds"), std::runtime_error);
      parallel = detest::ReadFile(outFolder_.File("Kinds.csv"));
      SetExportRecordHook(nullptr);
      EXPECT_TRUE(single == parallel) << "at " << at << ": " << single.size() << " and " << parallel.size();
      EXPECT_GT(single.size(), 100u);
    }
  }
}

TEST_F(ParallelTest, CancellingBetweenBlocksLeavesTheSameLines) {
  Open(Kinds(20000, 20000));
  for (const long long stopAt : {1LL, 3LL}) {
    std::vector<long long> calls[2];
    std::string texts[2];
    ExportResult results[2];
    for (int way = 0; way < 2; ++way) {
      options_.Progress = [&, way](long long read, long long) {
        calls[way].push_back(read);
        return static_cast<long long>(calls[way].size()) < stopAt;
      };
      // A cancelled export leaves the earlier file as it was.
      detest::WriteFile(outFolder_.File("Kinds.csv"), "earlier");
      texts[way] = Export(way == 0 ? "1" : "2", "Kinds=All", &results[way]);
      EXPECT_EQ(results[way].Status, ExportStatus::Cancelled);
      EXPECT_EQ(texts[way], "earlier");
    }
    EXPECT_EQ(results[0].Records, results[1].Records) << "stopped at block " << stopAt;
    EXPECT_EQ(results[0].RecordsRead, results[1].RecordsRead) << "stopped at block " << stopAt;
    EXPECT_EQ(calls[0], calls[1]);
  }
}

// A writer that records which thread formatted its rows and the order they came in.
class OrderWriter : public TWriter {
 public:
  bool NeedsValues() const override { return false; }
  void BeginForm(const TFormStart&) override {}
  void Row(const TRow& row) override { lines_ += std::to_string(row.Number) + "\n"; }
  void EndForm(TFormEnd) override {}
  void FailForm() noexcept override {}
  std::unique_ptr<TRowFormatter> MakeFormatter() override { return std::make_unique<Formatter>(*this); }
  void FormattedRows(const char* bytes, size_t count, size_t rows) override {
    lines_.append(bytes, count);
    formatted_ += static_cast<long long>(rows);
  }
  std::string lines_;
  long long formatted_ = 0;
  std::atomic<int> otherThread_{0};
  std::thread::id owner_ = std::this_thread::get_id();

 private:
  class Formatter : public TRowFormatter {
   public:
    explicit Formatter(OrderWriter& writer) : writer_(writer) {}
    void Row(const TRow& row, TTextBuffer& out) override {
      if (std::this_thread::get_id() != writer_.owner_) writer_.otherThread_ = 1;
      const std::string line = std::to_string(row.Number) + "\n";
      out.Append(line.data(), line.size());
    }

   private:
    OrderWriter& writer_;
  };
};

TEST_F(ParallelTest, FormattersRunOnOtherThreadsAndRowsKeepTheirOrder) {
  Open(Kinds(20000, 20000));
  std::string expected;
  for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
  for (const char* threads : {"1", "2", "5"}) {
    ThreadsGuard guard(threads);
    OrderWriter writer;
    std::ostringstream log;
    ASSERT_EQ(ExportForm("Kinds=All", db_, options_, log, writer).Status, ExportStatus::Done);
    EXPECT_TRUE(writer.lines_ == expected) << threads;
    const bool parallel = std::string(threads) != "1";
    EXPECT_EQ(writer.formatted_, parallel ? 20000 : 0) << threads;
    EXPECT_EQ(writer.otherThread_.load(), parallel ? 1 : 0) << threads;
  }
}

}  // namespace

#ifdef __linux__
// The threads of this process now.
int ThreadsNow() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST_F(ParallelTest, NoThreadOutlivesTheExportOnAnyWayOut) {
  Open(Kinds(20000, 20000));
  Export("3", "Kinds");  // a sanitizer's runtime may start a thread of its own with the first thread
  const int before = ThreadsNow();
  enum class Way { Complete, Error, Cancel };
  for (const Way way : {Way::Complete, Way::Error, Way::Cancel}) {
    int during = 0;
    options_.Progress = [&](long long, long long) {
      during = std::max(during, ThreadsNow());
      return way != Way::Cancel;
    };
    if (way == Way::Error) {
      FailAt::At = 9000;
      SetExportRecordHook(&FailAt::Hook);
      EXPECT_THROW(Export("3", "Kinds"), std::runtime_error);
      SetExportRecordHook(nullptr);
    } else {
      ExportResult result;
      Export("3", "Kinds", &result);
      EXPECT_EQ(result.Status, way == Way::Cancel ? ExportStatus::Cancelled : ExportStatus::Done);
    }
    EXPECT_GE(during, before + 3) << static_cast<int>(way);  // the formatting threads ran
    EXPECT_EQ(ThreadsNow(), before) << static_cast<int>(way);
  }
}
#endif
