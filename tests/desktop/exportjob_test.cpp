// A run of "Export Data" without a window: progress reports, cancel, and the
// summary of every kind of outcome.
#include "desktop/logic/exportjob.h"

#include <filesystem>
#include <limits>
#include <gtest/gtest.h>

#include "delib/catalog.h"
#include "desktoptest.h"

using desktoptest::BigForm;
using desktoptest::Database;
using desktoptest::NamesForm;

namespace {

// The summary lines below spell this count out as "100,000", so a change here must change those
// texts too. It must also stay above one block of records, or the progress and cancel tests see a
// single block.
constexpr int32_t kBig = 100000;  // several blocks of records

// Each test gets a fresh database folder holding three forms and an empty output folder. Small
// stores three records, one of them the deleted "-Gone"; Big stores kBig rows; Last stores one.
// Every job reads the same database object and options.
class ExportJobTest : public testing::Test {
 protected:
  // The database and Big's data file must be in the folder before Reload reads it. The options are
  // set afterwards and are shared by every job a test builds.
  void SetUp() override {
    big = BigForm("Big", "BIG.DBM", kBig);
    detest::WriteDatabase(dbDir.Path(), Database(3, "Runs", {NamesForm("Small", "SMALL.DBM", {"One", "-Gone", "Two"}),
                                                            big, NamesForm("Last", "LAST.DBM", {"Z"})}));
    // Big's rows are written into the same folder by a helper of their own, with "Row" as their
    // text.
    desktoptest::WriteBigDataFile(dbDir.Path(), big, "Row");
    db.SetDatabasePath(dbDir.Path());
    db.SetDictionaryFile("RDRRAAAA.DBM");
    db.Reload();
    // Output goes to this test's own folder, so the file counts and existence checks below see
    // only what the run wrote.
    options.OutputFolder = outDir.Path();
    options.TextQualifier = "";
  }

  // Builds a job over the named forms in the order given, each with the record count the
  // dictionary gives. FindForm's result is used unchecked, so every name must be a form of the
  // database.
  TExportJob Job(std::vector<std::string> names) {
    std::vector<TJobForm> forms;
    for (const std::string& n : names) forms.push_back(TJobForm{n, n, db.FindForm(n)->RecordCount});
    return TExportJob(db, options, forms);
  }

  detest::FormSpec big;
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  TDEInfoRec db;
  ExportOptions options;
};

// One uncancelled run over Small then Big, with every progress report kept in the order the run
// made it.
TEST_F(ExportJobTest, ReportsEachFormAndTheBlocksOfRecords) {
  TExportJob job = Job({"Small", "Big"});
  std::vector<TExportProgress> reports;
  // Never set, so the run goes to the end of both forms.
  const std::atomic<bool> cancel{false};
  const std::vector<TFormOutcome> outcomes = job.Run([&](const TExportProgress& p) { reports.push_back(p); }, cancel);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].Result.Status, ExportStatus::Done);
  // Only two of Small's three stored records are written: the deleted "-Gone" is left out.
  EXPECT_EQ(outcomes[0].Result.Records, 2);
  EXPECT_EQ(outcomes[1].Result.Records, kBig);
  // Before each form, then after every block: the counts only grow, and the
  // run's total is the sum of the forms' counts.
  ASSERT_GE(reports.size(), 5u);
  // The first report comes before Small has read anything.
  EXPECT_EQ(reports.front().FormName, "Small");
  EXPECT_EQ(reports.front().RecordsRead, 0);
  long long lastRun = 0;
  size_t bigReports = 0;
  for (const TExportProgress& p : reports) {
    EXPECT_EQ(p.FormCount, 2u);
    // The run's total is Small's three stored records plus Big's kBig. The total counts records
    // read, deleted ones included, and not records written.
    EXPECT_EQ(p.RunRecordCount, 3 + kBig);
    EXPECT_GE(p.RunRecordsRead, lastRun);
    lastRun = p.RunRecordsRead;
    if (p.FormName == "Big") {
      EXPECT_EQ(p.FormIndex, 1u);
      EXPECT_EQ(p.RecordCount, kBig);
      // On Big, the run's count is Small's 3 read records plus Big's own count so far. For
      // example, after a block of 4,096 rows it would be 4,099.
      EXPECT_EQ(p.RunRecordsRead, 3 + p.RecordsRead);
      ++bigReports;
    }
  }
  EXPECT_GE(bigReports, 3u);  // the start, and more than one block
  // The last report follows Big's last block, so both Big's count and the run's count are
  // complete.
  EXPECT_EQ(reports.back().RecordsRead, kBig);
  EXPECT_EQ(reports.back().RunRecordsRead, 3 + kBig);

  const TExportSummary summary = Summarize(outcomes, outDir.Path());
  EXPECT_TRUE(summary.Complete);
  EXPECT_EQ(summary.Heading, "Exports complete.");
  EXPECT_EQ(summary.Lines, (std::vector<std::string>{"Small: 2 records written to " + outDir.File("Small.csv"),
                                                     "Big: 100,000 records written to " + outDir.File("Big.csv")}));
}

// Three forms; the run is cancelled during Big, after its first block.
TEST_F(ExportJobTest, CancelStopsAfterTheBlockKeepsTheEarlierFileAndSkipsTheRest) {
  TExportJob job = Job({"Small", "Big", "Last"});
  // A file already at Big's output path. The cancelled export must leave it as it was.
  detest::WriteFile(outDir.File("Big.csv"), "earlier");
  std::atomic<bool> cancel{false};
  long long readWhenCancelled = -1;
  const std::vector<TFormOutcome> outcomes = job.Run(
      [&](const TExportProgress& p) {
        // Acts only on the first report from Big with records read, that is, after its first
        // block. The readWhenCancelled < 0 guard makes the cancel happen once.
        if (p.FormName == "Big" && p.RecordsRead > 0 && readWhenCancelled < 0) {
          readWhenCancelled = p.RecordsRead;
          // Set from inside the callback. The run must see it before reading Big's next block.
          cancel = true;
        }
      },
      cancel);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].Result.Status, ExportStatus::Done);
  EXPECT_EQ(outcomes[1].Result.Status, ExportStatus::Cancelled);
  // The outcome's count equals the count at the moment of cancelling, so no further block was read
  // after the flag was set.
  EXPECT_EQ(outcomes[1].Result.RecordsRead, readWhenCancelled);
  // Holds only if Big spans more than one block; otherwise the first report would already be the
  // last.
  EXPECT_LT(readWhenCancelled, kBig);
  // Last was never begun, so its outcome is marked not started and it has no file.
  EXPECT_FALSE(outcomes[2].Started);
  EXPECT_TRUE(std::filesystem::exists(outDir.File("Small.csv")));
  EXPECT_EQ(detest::ReadFile(outDir.File("Big.csv")), "earlier");
  EXPECT_FALSE(std::filesystem::exists(outDir.File("Last.csv")));
  size_t files = 0;
  // Counts every entry in the output folder. Small.csv and the earlier Big.csv make two; anything
  // more would be a leftover from the cancelled form.
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(outDir.Path())) ++files;
  EXPECT_EQ(files, 2u);  // no temporary file left

  const TExportSummary summary = Summarize(outcomes, outDir.Path());
  EXPECT_FALSE(summary.Complete);
  EXPECT_EQ(summary.Heading, "Export cancelled.");
  EXPECT_EQ(summary.Lines,
            (std::vector<std::string>{
                "Small: 2 records written to " + outDir.File("Small.csv"),
                "Big: cancelled after " + GroupedCount(readWhenCancelled) + " of 100,000 records; " +
                    outDir.File("Big.csv") + " not written, an earlier file of that name is as it was",
                "Last: not exported (the run was cancelled before it)"}));
}

// The summary is built from hand-made outcomes, one for each status, all for a form F of 10
// records.
TEST(ExportSummary, EveryOutcomeHasItsLine) {
  // Each outcome is started, has a path of /out/F.csv and a dictionary count of 10. Each test case
  // then changes only the fields its status needs.
  auto outcome = [](ExportStatus status) {
    TFormOutcome o;
    o.Form = TJobForm{"F", "F", 10};
    o.Started = true;
    o.Result.Status = status;
    o.Result.OutputPath = "/out/F.csv";
    o.Result.RecordCount = 10;
    return o;
  };
  TFormOutcome missing = outcome(ExportStatus::TableMissing);
  TFormOutcome noFields = outcome(ExportStatus::NoFields);
  // A form without fields still counts its records; the line says the file holds 3 records without
  // columns.
  noFields.Result.Records = 3;
  TFormOutcome refused = outcome(ExportStatus::Refused);
  refused.Result.Refusal = "/out/F.csv would replace the data file /db/F.DBM";
  // Cancelled with 4 records read. Because no file existed before, the line says no file of that
  // name was made.
  TFormOutcome kept = outcome(ExportStatus::Cancelled);
  kept.Result.RecordsRead = 4;
  kept.Result.Records = 4;
  TFormOutcome raised = outcome(ExportStatus::Done);
  // An error overrides the Done status: this form's line says it was not exported in full and
  // repeats the error text.
  raised.Error = "/db/F.DBA: cannot open (error 2: No such file or directory)";
  const TExportSummary summary = Summarize({missing, noFields, refused, kept, raised}, "/out/");
  EXPECT_FALSE(summary.Complete);
  // One cancelled outcome makes the heading "Export cancelled." even though other forms failed in
  // other ways.
  EXPECT_EQ(summary.Heading, "Export cancelled.");
  EXPECT_EQ(summary.Lines,
            (std::vector<std::string>{
                "F: the database has no such form; /out/F.csv is empty",
                "F: the form has no fields; /out/F.csv holds 3 records without columns",
                "F: not written: /out/F.csv would replace the data file /db/F.DBM",
                "F: cancelled after 4 of 10 records; /out/F.csv not written, no file of that name was made",
                "F: not exported in full: /db/F.DBA: cannot open (error 2: No such file or directory)"}));
  // A single missing table, without a cancel, gives the incomplete heading.
  EXPECT_EQ(Summarize({missing}, "/out/").Heading, "Not every form was exported in full.");
  // An empty list of outcomes has its own heading.
  EXPECT_EQ(Summarize({}, "/out/").Heading, "Nothing was exported.");
}

// "Exports complete." only when nothing was changed or left out; values set to
// NULL, kept as stored or rounded, and a data file that ends early, are
// warnings named on the form's line; a form not written makes the run incomplete.
TEST(ExportSummary, WarningsAreNamedAndHeadTheSummary) {
  // Builds a Done outcome for F with the warning counts given. When shortFile is set, the data
  // file holds 7 of the 10 records the dictionary gives, and 6 of those are written.
  auto done = [](long long nulls, long long kept, long long rounded, bool shortFile) {
    TFormOutcome o;
    o.Form = TJobForm{"F", "F", 10};
    o.Started = true;
    o.Result.OutputPath = "/out/F.csv";
    o.Result.Records = shortFile ? 6 : 10;
    o.Result.RecordCount = 10;
    o.Result.RecordsRead = shortFile ? 7 : 10;
    o.Result.DataFileShort = shortFile;
    o.Result.ValuesSetToNull = nulls;
    o.Result.ValuesKeptAsStored = kept;
    o.Result.NumbersRounded = rounded;
    return o;
  };
  TFormOutcome missing = done(0, 0, 0, false);
  missing.Result.Status = ExportStatus::TableMissing;
  TFormOutcome continued = done(0, 0, 0, false);
  // Three sheet names. The workbook case below lists them in its line as "F, F (2) and F (3)".
  continued.Sheets = {"F", "F (2)", "F (3)"};
  // A run output that is one written SQL file. With it, each form's line names its table in that
  // file instead of a file of its own.
  TRunOutput sqlFile;
  sqlFile.Path = "/out/Db.sql";
  sqlFile.Written = true;
  TRunOutput workbook;
  workbook.Path = "/out/Db.xlsx";
  workbook.Workbook = true;
  workbook.Written = true;
  // Each case gives the outcomes, the run's single output (empty for one file per form), the
  // heading expected, and the text of the summary's last line.
  const struct {
    const char* Name;
    std::vector<TFormOutcome> Outcomes;
    TRunOutput Run;
    const char* Heading;
    std::string FormLine;  // the last line
  } cases[] = {
      {"whole", {done(0, 0, 0, false)}, {}, "Exports complete.", "F: 10 records written to /out/F.csv"},
      {"one kept", {done(0, 1, 0, false)}, {}, "Exported with warnings.",
       "F: 10 records written to /out/F.csv (1 value kept as stored)"},
      {"short", {done(0, 0, 0, true)}, {}, "Exported with warnings.",
       "F: 6 records written to /out/F.csv, but the data file ends after 7 records of the 10 the dictionary gives"},
      {"every warning", {done(1234, 0, 1, true)}, sqlFile, "Exported with warnings.",
       "F: 6 records in its table of /out/Db.sql (1,234 values set to NULL, 1 number stored as the nearest double), "
       "but the data file ends after 7 records of the 10 the dictionary gives"},
      {"nulls", {done(0, 0, 0, false), done(2, 0, 0, false)}, sqlFile, "Exported with warnings.",
       "F: 10 records in its table of /out/Db.sql (2 values set to NULL)"},
      {"workbook", {done(0, 2, 0, false)}, workbook, "Exported with warnings.",
       "F: 10 records on its sheet of /out/Db.xlsx (2 values kept as text)"},
      {"workbook of several sheets", {continued}, workbook, "Exports complete.",
       "F: 10 records on its sheets F, F (2) and F (3) of /out/Db.xlsx"},
      {"warned and missing", {done(0, 3, 0, false), missing}, {}, "Not every form was exported in full.",
       "F: the database has no such form; /out/F.csv is empty"},
  };
  // Every case is summarised with the same folder. SCOPED_TRACE adds the case's name to any
  // failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TExportSummary summary = Summarize(c.Outcomes, "/out/", c.Run);
    EXPECT_EQ(summary.Heading, c.Heading);
    // Complete and Warnings are checked against the heading itself: each is true exactly when the
    // heading is its constant.
    EXPECT_EQ(summary.Complete, std::string(c.Heading) == kExportsComplete);
    EXPECT_EQ(summary.Warnings, std::string(c.Heading) == kExportWarnings);
    ASSERT_FALSE(summary.Lines.empty());
    // Only the last line is compared. In "nulls" that is the second outcome's line, and in "warned
    // and missing" the missing form's line.
    EXPECT_EQ(summary.Lines.back(), c.FormLine);
  }
  // An SQL file that was not written: nothing was kept, warnings or not.
  TRunOutput notWritten = sqlFile;
  notWritten.Written = false;
  notWritten.Problem = "disk full";
  // A single output that failed to be written means nothing was kept, so its problem outweighs the
  // form's warnings and the heading says nothing was exported.
  EXPECT_EQ(Summarize({done(2, 0, 0, false)}, "/out/", notWritten).Heading, "Nothing was exported.");
}

// The counts reach the outcome of a real run: the SQL writer's NULLs, the
// lossless text's values kept as stored, the workbook's kept as text, a data
// file that ends early; and the summary names each field with its count.
TEST(ExportJobWarnings, ReachTheOutcomesOfARun) {
  // A real run over one form whose two stored records each hold a value the writers cannot take as
  // it is.
  detest::TempFolder dbDir, outDir;
  detest::FormSpec odd;
  odd.Name = "Odd";
  odd.FileName = "ODD.DBM";
  odd.RecordLength = 15;
  // The dictionary gives 3 records while Records holds 2, so every run finds the data file short.
  odd.RecordCount = 3;  // the file holds 2
  // Born is a 6-character field at offset 1 with its type set to 4. The field lines expected below
  // name its bad value an impossible date.
  detest::FieldSpec born = detest::TextField("Born", 1, 6);
  born.Type = 4;
  odd.Fields = {born, detest::NumberField("Ratio", 7, 8, 2, 12)};
  // The first record's Ratio is 1.5. The second record's is infinity, which every format counts as
  // a number that does not fit.
  odd.Records = {detest::Record(15).Text(1, "311299").F64(7, 1.5),
                 detest::Record(15).Text(1, "310299").F64(7, std::numeric_limits<double>::infinity())};
  detest::DatabaseSpec desc = Database(5, "Odds", {odd});
  // The configuration, with a century pivot of 30, is written with the database, so Reload reads
  // those settings back.
  desc.WithConfiguration = true;
  desc.CenturyPivot = 30;
  detest::WriteDatabase(dbDir.Path(), desc);
  TDEInfoRec db;
  db.SetDatabasePath(dbDir.Path());
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  // For each output format: the number of values set to NULL, the number kept, the count text in
  // the form's line, and the field lines expected under it.
  const struct {
    const char* Name;
    TOutputFormat Format;
    bool Iso;
    long long Nulls;
    long long Kept;
    const char* Counted;              // in the form's line
    std::vector<std::string> Fields;  // the summary's lines under the form's
  } cases[] = {
      {"PostgreSQL", TOutputFormat::PostgreSQL, false, 2, 0, "(2 values set to NULL)",
       {"    Odd.Born: 1 impossible date set to NULL", "    Odd.Ratio: 1 number that does not fit set to NULL"}},
      {"SQLite", TOutputFormat::SQLite, false, 2, 0, "(2 values set to NULL)",
       {"    Odd.Born: 1 impossible date set to NULL", "    Odd.Ratio: 1 number that does not fit set to NULL"}},
      {"ISO text", TOutputFormat::Csv, true, 0, 2, "(2 values kept as stored)",
       {"    Odd.Born: 1 impossible date kept as stored",
        "    Odd.Ratio: 1 number that does not fit kept as stored"}},
      {"workbook", TOutputFormat::Xlsx, false, 0, 2, "(2 values kept as text)",
       {"    Odd.Born: 1 impossible date kept as text",
        "    Odd.Ratio: 1 number that does not fit kept as text"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExportOptions options;
    options.OutputFolder = outDir.Path();
    options.Format = c.Format;
    options.IsoDates = c.Iso;
    // Every format other than CSV is given UTF-8 encoding.
    if (c.Format != TOutputFormat::Csv) options.Encoding = TEncoding::Utf8;
    TExportJob job(db, options, {TJobForm{"Odd", "Odd", 3}});
    const std::atomic<bool> cancel{false};
    // No progress callback is given, and cancel is never set.
    const std::vector<TFormOutcome> outcomes = job.Run({}, cancel);
    ASSERT_EQ(outcomes.size(), 1u);
    const ExportResult& r = outcomes[0].Result;
    EXPECT_EQ(r.Status, ExportStatus::Done);
    EXPECT_EQ(r.ValuesSetToNull, c.Nulls);
    EXPECT_EQ(r.ValuesKeptAsStored, c.Kept);
    // Short in every format, because the data file holds 2 of the 3 records.
    EXPECT_TRUE(r.DataFileShort);
    EXPECT_EQ(r.DataFileName, "ODD.DBM");
    // The job's run output is passed, so the SQL and workbook cases name their shared file.
    const TExportSummary summary = Summarize(outcomes, outDir.Path(), job.RunOutput());
    EXPECT_EQ(summary.Heading, "Exported with warnings.");
    // The form's line, then under it each field with its count.
    ASSERT_GE(summary.Lines.size(), c.Fields.size() + 1);
    // The form's line sits directly above its field lines, which end the summary. With 2 field
    // lines it is the third line from the end.
    const std::string& line = summary.Lines[summary.Lines.size() - c.Fields.size() - 1];
    EXPECT_NE(line.find(c.Counted), std::string::npos) << line;
    // Compares the last Fields.size() lines of the summary with the expected field lines, in
    // order.
    EXPECT_EQ(std::vector<std::string>(summary.Lines.end() - static_cast<std::ptrdiff_t>(c.Fields.size()),
                                       summary.Lines.end()),
              c.Fields);
  }
}

// Groups of three digits are separated by commas from the right. A minus sign stays in front of
// the first group, and numbers under 1,000 are left as they are.
TEST(ExportSummary, GroupedCounts) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1000000, "1,000,000"}, {-1234, "-1,234"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(GroupedCount(n), text) << n;
}

}  // namespace
