// One export run over several entries: the order of what the sink is told,
// repeats and refusals, the SQL output replaced only at the end, cancel, and
// an error in the middle under each policy.
#include "export/core/exportrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef VELDRUNE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "delib/catalog.h"
#include "dewriter.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/xlsxwriter.h"

namespace {

using detest::FormSpec;
using detest::Record;

// A form of one text field; a name starting with '-' is a deleted record.
FormSpec Form(const std::string& name, const std::string& fileName, const std::vector<std::string>& values) {
  FormSpec form;
  form.Name = name;
  form.FileName = fileName;
  form.RecordLength = 9;
  form.Fields = {detest::TextField("Item", 1, 8)};
  for (const std::string& v : values) {
    // Every value must be non-empty, since its first character is read; "-Ink" becomes a deleted
    // record whose text is "Ink".
    const bool deleted = v.front() == '-';
    form.Records.push_back(Record(9, deleted).Text(1, deleted ? v.substr(1) : v));
  }
  return form;
}

// Every call the run makes, as a line; cancels once `cancelAfter` entries are done.
class TRecordingSink : public TExportRunSink {
 public:
  // Each query is logged. It answers true once `done_` reaches `cancelAfter`, so with
  // `cancelAfter` 1 the check before the second entry cancels. The default of 1000 is never
  // reached by these runs.
  bool CancelRequested() override {
    calls.push_back("cancel?");
    return done_ >= cancelAfter;
  }
  void EntryStarting(size_t index, const std::string& given) override {
    calls.push_back("start " + std::to_string(index) + " " + given);
  }
  // Gives back an empty function, so the run gets no callback from the sink for the form.
  std::function<bool(long long, long long)> FormStarting(size_t index, const std::string& entry) override {
    calls.push_back("form " + std::to_string(index) + " " + entry);
    return {};
  }
  // `done_` is counted before `onDone` runs, and the line is recorded first. A test's `onDone`
  // therefore sees the count and the calls already updated. An entry that failed on "stop" is
  // logged as "done 1 error stop".
  void EntryDone(size_t index, const TEntryOutcome& outcome) override {
    ++done_;
    std::string line = "done " + std::to_string(index);
    if (!outcome.Error.empty()) line += " error " + outcome.Error;
    if (outcome.Checked) line += " checked";
    calls.push_back(line);
    if (onDone) onDone(index);
  }

  size_t cancelAfter = 1000;
  std::function<void(size_t)> onDone;
  std::vector<std::string> calls;

 private:
  // Counts every EntryDone call, including failed and checked entries, since each one increments
  // it.
  size_t done_ = 0;
};

// Throws "stop" at the fourth record line of any form.
void StopAtFour(long long written) {
  // Only Parts, with five live records, reaches four. Orders has one live record (Ink is deleted)
  // and Tools has one. The CSV case expects A to D in Parts.csv, so the fourth record is already
  // written when the throw comes.
  if (written == 4) throw std::runtime_error("stop");
}

// Sets the hook for the guard's scope and clears it on destruction, even when the run throws.
// Tests that follow in the same process then export without it.
class HookGuard {
 public:
  HookGuard() { SetExportRecordHook(&StopAtFour); }
  ~HookGuard() { SetExportRecordHook(nullptr); }
};

class ExportRunTest : public testing::Test {
 protected:
  // Three forms are built: Orders with one live record and one deleted, Parts with five, and Tools
  // with one. The database is written to its own folder and reloaded from there, so the run reads
  // what was written.
  void SetUp() override {
    detest::DatabaseSpec desc;
    desc.Title = "Stock";
    desc.Forms = {Form("Orders", "ORDERS.DBM", {"Pen", "-Ink"}), Form("Parts", "PARTS.DBM", {"A", "B", "C", "D", "E"}),
                  Form("Tools", "TOOLS.DBM", {"Saw"})};
    detest::WriteDatabase(dbFolder_.Path(), desc);
    db_.SetDatabasePath(dbFolder_.Path());
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    options_.OutputFolder = outFolder_.Path();
    options_.TextQualifier = "";
  }

  // The default policy ends the run on an error. `log_` and `sink_` are shared by every Run in one
  // test, so their contents add up across calls.
  TExportReport Run(const std::vector<std::string>& entries, TErrorPolicy onError = TErrorPolicy::EndRun) {
    TExportRunPolicy policy;
    policy.OnError = onError;
    return RunExport(db_, options_, entries, log_, sink_, policy);
  }
  std::string Output(const std::string& name) const { return detest::ReadFile(outFolder_.File(name)); }
  // Files in the output folder, sorted.
  std::vector<std::string> OutputFiles() const { return detest::FileNames(outFolder_.Path()); }

  // Separate folders keep the database files out of OutputFiles, which is why it can expect
  // exactly the exported files.
  detest::TempFolder dbFolder_, outFolder_;
  TDEInfoRec db_;
  ExportOptions options_;
  std::ostringstream log_;
  TRecordingSink sink_;
};

TEST_F(ExportRunTest, TextRunOfSeveralEntries) {
  // The entries are "Missing", a table that doesn't exist and is logged once; a second plain
  // "Orders", which repeats the first; and "Orders=All", which is refused after Orders was
  // exported. "Tools=All" is a fresh table and is done. Text formats give no run-wide output, so
  // Output.Path stays empty.
  const TExportReport report = Run({"Orders", "Missing", "Orders", "Orders=All", "Tools=All"});
  ASSERT_EQ(report.Entries.size(), 5u);
  const std::vector<ExportStatus> expected = {ExportStatus::Done, ExportStatus::TableMissing, ExportStatus::Repeated,
                                              ExportStatus::Refused, ExportStatus::Done};
  for (size_t i = 0; i < expected.size(); ++i) {
    const TEntryOutcome& o = report.Entries[i];
    EXPECT_TRUE(o.Started) << i;
    EXPECT_FALSE(o.Checked) << i;
    EXPECT_TRUE(o.Error.empty()) << i;
    EXPECT_EQ(o.Result.Status, expected[i]) << i;
    EXPECT_EQ(o.OutputFile, o.Result.OutputPath) << i;
  }
  // One record, not two, because the deleted "Ink" is skipped.
  EXPECT_EQ(report.Entries[0].Result.Records, 1);
  EXPECT_EQ(report.Entries[4].OutputFile, outFolder_.File("Tools.csv"));
  EXPECT_NE(report.Entries[3].Result.Refusal.find("Orders=All"), std::string::npos);
  EXPECT_TRUE(report.Output.Path.empty());
  EXPECT_EQ(report.Output.Failure, TRunOutput::TFailure::None);

  EXPECT_EQ(Output("Orders.csv"), "Item\r\n\"Pen\"\r\n");
  EXPECT_EQ(Output("Tools.csv"), "Item\r\n\"Saw\"\r\n");
  EXPECT_EQ(Output("Missing.csv"), "");
  EXPECT_EQ(log_.str(), "Table Missing doesn't exist.\n");

  // In a text run every entry, even a missing, repeated or refused one, reaches FormStarting. The
  // SQLite run below differs here: its checked entries skip that step.
  const std::vector<std::string> calls = {
      "cancel?", "start 0 Orders",    "form 0 Orders",     "done 0", "cancel?", "start 1 Missing",
      "form 1 Missing", "done 1", "cancel?", "start 2 Orders", "form 2 Orders", "done 2", "cancel?",
      "start 3 Orders=All", "form 3 Orders=All", "done 3", "cancel?", "start 4 Tools=All", "form 4 Tools=All",
      "done 4"};
  EXPECT_EQ(sink_.calls, calls);
}

TEST_F(ExportRunTest, CancelBeforeAnEntryLeavesTheRestUnstarted) {
  // After entry 0's EntryDone, `done_` is 1, so the cancel check before Tools returns true. Tools
  // still gets an outcome with its given name, but nothing starts for it.
  sink_.cancelAfter = 1;
  const TExportReport report = Run({"Orders", "Tools"});
  EXPECT_TRUE(report.Entries[0].Started);
  EXPECT_EQ(report.Entries[0].Result.Status, ExportStatus::Done);
  EXPECT_FALSE(report.Entries[1].Started);
  EXPECT_EQ(report.Entries[1].Given, "Tools");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Orders.csv"});
}

TEST_F(ExportRunTest, StoredNamesTakenWhenAsked) {
  detest::DatabaseSpec desc;
  // The stored name is a code-page byte. Without TakeStoredNames the given text matches no table,
  // so the entry is TableMissing. With it, the entry is rewritten in UTF-8, exported, and names
  // the file.
  desc.Forms = {Form("Caf\x82", "CAFE.DBM", {"Tea"})};  // code page 437: "Café"
  detest::TempFolder folder;
  detest::WriteDatabase(folder.Path(), desc);
  TDEInfoRec db;
  db.SetDatabasePath(folder.Path());
  db.SetDictionaryFile(desc.DictionaryFile);
  db.Reload();
  options_.Encoding = TEncoding::Utf8;
  for (const bool take : {false, true}) {
    TExportRunPolicy policy;
    policy.TakeStoredNames = take;
    const TExportReport report = RunExport(db, options_, {"Caf\x82=All"}, log_, sink_, policy);
    const TEntryOutcome& o = report.Entries[0];
    EXPECT_EQ(o.Given, "Caf\x82=All");
    EXPECT_EQ(o.Entry, take ? "Caf\xC3\xA9=All" : "Caf\x82=All") << take;
    EXPECT_EQ(o.Result.Status, take ? ExportStatus::Done : ExportStatus::TableMissing) << take;
  }
  EXPECT_EQ(Output("Caf\xC3\xA9.csv"), "Item\r\n\"Tea\"\r\n");
}

#ifdef VELDRUNE_HAVE_SQLITE
// The number of rows of `table` in the SQLite database `path`; -1 when it has no such table.
long long Rows(const std::string& path, const std::string& table) {
  // The result stays -1 when the file won't open or the count query fails to prepare or step, as
  // for a missing table. Finalizing and closing a null handle are no-ops in SQLite.
  sqlite3* db = nullptr;
  long long rows = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      rows = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

// The three entries judged without reading a form (repeat, refusal, missing) never reach a form.
// Only exported tables carry a SqlReport. Every outcome points at the one database file.
TEST_F(ExportRunTest, SqliteRunWritesOneFileAtTheEnd) {
  options_.Format = TOutputFormat::SQLite;
  const std::string path = outFolder_.File("Stock.sqlite");
  detest::WriteFile(path, "older");
  // Until the run ends, the older file is as it was.
  sink_.onDone = [&](size_t) { EXPECT_EQ(detest::ReadFile(path), "older"); };
  const TExportReport report = Run({"Orders", "Orders", "Orders=All", "Missing", "Parts=All"});
  EXPECT_EQ(report.Output.Path, path);
  EXPECT_TRUE(report.Output.Written);
  EXPECT_EQ(report.Output.Failure, TRunOutput::TFailure::None);

  const std::vector<TEntryOutcome>& e = report.Entries;
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].Result.Status, ExportStatus::Done);
  EXPECT_TRUE(e[0].HasSqlReport);
  EXPECT_EQ(e[0].SqlReport.Table, "Orders");
  EXPECT_TRUE(e[1].Checked);
  EXPECT_EQ(e[1].Result.Status, ExportStatus::Repeated);
  EXPECT_TRUE(e[2].Checked);
  EXPECT_EQ(e[2].Result.Status, ExportStatus::Refused);
  EXPECT_FALSE(e[2].Result.Refusal.empty());
  EXPECT_EQ(e[3].Result.Status, ExportStatus::TableMissing);
  EXPECT_FALSE(e[3].HasSqlReport);
  EXPECT_EQ(e[4].Result.Records, 5);
  for (const TEntryOutcome& o : e) EXPECT_EQ(o.OutputFile, path);
  // The checked entries reach no form.
  EXPECT_EQ(std::count(sink_.calls.begin(), sink_.calls.end(), "form 1 Orders"), 0);
  EXPECT_EQ(std::count(sink_.calls.begin(), sink_.calls.end(), "done 1 checked"), 1);

  // Orders has one row because the deleted record isn't exported. Parts has all five.
  EXPECT_EQ(Rows(path, "Orders"), 1);
  EXPECT_EQ(Rows(path, "Parts"), 5);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Stock.sqlite"});
}

// Cancelling after the first entry abandons the whole database. The file on disk keeps its older
// bytes even though Orders was already exported into the run's output.
TEST_F(ExportRunTest, CancelledSqliteRunKeepsTheOlderFile) {
  options_.Format = TOutputFormat::SQLite;
  const std::string path = outFolder_.File("Stock.sqlite");
  detest::WriteFile(path, "older");
  sink_.cancelAfter = 1;
  const TExportReport report = Run({"Orders", "Tools"});
  EXPECT_FALSE(report.Output.Written);
  EXPECT_EQ(report.Output.Failure, TRunOutput::TFailure::Abandoned);
  EXPECT_EQ(report.Output.Problem, kRunCancelled);
  EXPECT_FALSE(report.Entries[1].Started);
  EXPECT_EQ(detest::ReadFile(path), "older");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Stock.sqlite"});
}
#endif

// An error in the middle of the second of three entries, under each policy and format.
struct ErrorCase {
  // Also the test-name suffix given by the instantiation's name function.
  const char* Name;
  TOutputFormat Format;
  TErrorPolicy Policy;
  bool Throws;           // the error passes to the caller
  bool ThirdExported;    // the entry after it is exported
  const char* Problem;   // the SQL output's
};

class ExportRunErrorTest : public ExportRunTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ExportRunErrorTest, ErrorInTheMiddle) {
  const ErrorCase& c = GetParam();
  // Skipped rather than failed when the build lacks SQLite, so the SQLite rows of the table stay
  // listed.
  if (c.Format == TOutputFormat::SQLite && !SqliteAvailable()) GTEST_SKIP() << "no SQLite in this build";
  options_.Format = c.Format;
  const std::string sqlPath = outFolder_.File("Stock.sqlite");
  // The older content lets the test show that the run neither replaces it nor leaves a partial
  // file.
  if (c.Format != TOutputFormat::Csv) detest::WriteFile(sqlPath, "older");
  HookGuard hook;
  const std::vector<std::string> entries = {"Orders", "Parts", "Tools"};
  TExportReport report;
  // The inner catch checks the message and rethrows. EXPECT_THROW then still sees a runtime_error,
  // and `report` stays default.
  if (c.Throws) {
    EXPECT_THROW(
        {
          try {
            report = Run(entries, c.Policy);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "stop");
            throw;
          }
        },
        std::runtime_error);
  } else {
    report = Run(entries, c.Policy);
    ASSERT_EQ(report.Entries.size(), 3u);
    EXPECT_EQ(report.Entries[0].Result.Status, ExportStatus::Done);
    EXPECT_EQ(report.Entries[1].Error, "stop");
    // Under NextEntry, text output goes on to Tools. The SQLite row shows that its run still stops
    // after the error, reporting the problem instead of throwing.
    EXPECT_EQ(report.Entries[2].Started, c.ThirdExported);
    EXPECT_EQ(report.Output.Problem, c.Problem);
  }
  // The sink learns of the error before the run goes on or ends.
  std::vector<std::string> calls = {"cancel?", "start 0 Orders", "form 0 Orders", "done 0",
                                    "cancel?", "start 1 Parts",  "form 1 Parts",  "done 1 error stop"};
  // Tools' four calls follow the error line only when the run went on. Otherwise the error line is
  // the last call.
  if (c.ThirdExported) {
    for (const char* call : {"cancel?", "start 2 Tools", "form 2 Tools", "done 2"}) calls.push_back(call);
  }
  EXPECT_EQ(sink_.calls, calls);
  if (c.Format == TOutputFormat::Csv) {
    EXPECT_EQ(Output("Orders.csv"), "Item\r\n\"Pen\"\r\n");
    // The records before the error are in the file.
    EXPECT_EQ(Output("Parts.csv"), "Item\r\n\"A\"\r\n\"B\"\r\n\"C\"\r\n\"D\"\r\n");
    EXPECT_EQ(std::filesystem::exists(outFolder_.File("Tools.csv")), c.ThirdExported);
  } else {
    // No partial file: the older one as it was, no temporary left.
    EXPECT_EQ(detest::ReadFile(sqlPath), "older");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Stock.sqlite"});
  }
}

// EndRun throws "stop" to the caller in both formats. NextEntry continues a text run but ends a
// SQLite run, with the problem text naming the error.
const ErrorCase kErrorCases[] = {
    {"TextEndRun", TOutputFormat::Csv, TErrorPolicy::EndRun, true, false, ""},
    {"TextNextEntry", TOutputFormat::Csv, TErrorPolicy::NextEntry, false, true, ""},
    {"SqliteEndRun", TOutputFormat::SQLite, TErrorPolicy::EndRun, true, false, ""},
    {"SqliteNextEntry", TOutputFormat::SQLite, TErrorPolicy::NextEntry, false, false, "an error ended the run: stop"},
};

// The name function gives test names such as
// Policies/ExportRunErrorTest.ErrorInTheMiddle/SqliteNextEntry.
INSTANTIATE_TEST_SUITE_P(Policies, ExportRunErrorTest, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.Name; });

// The files this process has open (none counted where the system does not tell).
size_t OpenFiles() {
  // Where /proc/self/fd can't be opened, `ec` is set and the count is 0. Both calls then return 0,
  // and the comparison holds without testing anything. A descriptor the iteration itself opens is
  // counted alike in both calls.
  std::error_code ec;
  size_t count = 0;
  for (std::filesystem::directory_iterator i("/proc/self/fd", ec), end; !ec && i != end; i.increment(ec)) ++count;
  return count;
}

// The workbook: one file for the run, put in place only when the run ends
// well; a cancel or an error leaves the older workbook and no temporary file.
TEST_F(ExportRunTest, XlsxRunWritesOneWorkbookAtTheEnd) {
  // Skipped when the build has no libxlsxwriter.
  if (!XlsxAvailable()) GTEST_SKIP() << "no libxlsxwriter in this build";
  options_.Format = TOutputFormat::Xlsx;
  const std::string path = outFolder_.File("Stock.xlsx");
  detest::WriteFile(path, "older");
  // Runs after each entry, while the run is still going. It checks that the older workbook is
  // unchanged and exactly one temporary sits beside it.
  sink_.onDone = [&](size_t) {
    EXPECT_EQ(detest::ReadFile(path), "older");
    // The temporary workbook beside it. libxlsxwriter's working files of the
    // sheets have no name on POSIX; on Windows they have one until they are
    // closed (they are deleted on close), so only the workbook is counted there.
    const std::vector<std::string> files = OutputFiles();
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.rfind("Stock.xlsx.~vd", 0) == 0; }),
              1);
#ifndef _WIN32
    // On POSIX the folder holds just the older workbook and the temporary.
    EXPECT_EQ(files.size(), 2u);
#endif
  };
  // The same entries as the SQLite run, so repeats, refusals and missing tables are judged the
  // same way for the workbook.
  const TExportReport report = Run({"Orders", "Orders", "Orders=All", "Missing", "Parts=All"});
  EXPECT_EQ(report.Output.Path, path);
  EXPECT_TRUE(report.Output.Written);
  const std::vector<TEntryOutcome>& e = report.Entries;
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].Result.Status, ExportStatus::Done);
  EXPECT_EQ(e[0].SqlReport.Table, "Orders");
  EXPECT_EQ(e[1].Result.Status, ExportStatus::Repeated);
  EXPECT_EQ(e[2].Result.Status, ExportStatus::Refused);
  EXPECT_EQ(e[3].Result.Status, ExportStatus::TableMissing);
  EXPECT_EQ(e[4].Result.Records, 5);
  // A zip archive now, in place of the older file.
  EXPECT_EQ(detest::ReadFile(path).substr(0, 2), "PK");
  // The temporary has been renamed onto the workbook's path, so no other file is left.
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Stock.xlsx"});
}

TEST_F(ExportRunTest, CancelledXlsxRunKeepsTheOlderWorkbook) {
  if (!XlsxAvailable()) GTEST_SKIP() << "no libxlsxwriter in this build";
  options_.Format = TOutputFormat::Xlsx;
  const std::string path = outFolder_.File("Stock.xlsx");
  detest::WriteFile(path, "older");
  sink_.cancelAfter = 1;
  // The baseline is taken before the run. Any sheet working file left open by the abandoned
  // workbook would show as a higher count afterwards.
  const size_t filesOpen = OpenFiles();
  const TExportReport report = Run({"Orders", "Tools"});
  EXPECT_FALSE(report.Output.Written);
  EXPECT_EQ(report.Output.Failure, TRunOutput::TFailure::Abandoned);
  EXPECT_EQ(report.Output.Problem, kRunCancelled);
  EXPECT_EQ(detest::ReadFile(path), "older");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Stock.xlsx"});
  // The sheets' working files are closed with the abandoned workbook.
  EXPECT_EQ(OpenFiles(), filesOpen);
}

TEST_F(ExportRunTest, XlsxRunEndedByAnErrorKeepsTheOlderWorkbook) {
  if (!XlsxAvailable()) GTEST_SKIP() << "no libxlsxwriter in this build";
  options_.Format = TOutputFormat::Xlsx;
  const std::string path = outFolder_.File("Stock.xlsx");
  detest::WriteFile(path, "older");
  // Both policies run against the same older workbook, NextEntry first. The file must survive two
  // failed runs in a row, and each pass gets its own hook guard.
  for (const TErrorPolicy policy : {TErrorPolicy::NextEntry, TErrorPolicy::EndRun}) {
    HookGuard hook;
    if (policy == TErrorPolicy::EndRun) {
      // EndRun rethrows the hook's error, so no report is looked at. Only the files left behind
      // are checked below.
      EXPECT_THROW(Run({"Orders", "Parts", "Tools"}, policy), std::runtime_error);
    } else {
      const TExportReport report = Run({"Orders", "Parts", "Tools"}, policy);
      EXPECT_EQ(report.Entries[1].Error, "stop");
      // As with SQLite, NextEntry doesn't carry a workbook run past the error: Tools never starts.
      EXPECT_FALSE(report.Entries[2].Started);
      EXPECT_EQ(report.Output.Problem, "an error ended the run: stop");
    }
    EXPECT_EQ(detest::ReadFile(path), "older");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Stock.xlsx"});
  }
}

}  // namespace
