// The main window's output choices: code page, encoding, RFC 4180 quoting,
// ISO dates, the deleted column and the output format; remembered, mapped to
// the export's options, exported (one file for a run of an SQL format) and
// previewed exactly as written.
#include <filesystem>
#include <stdexcept>
#include <gtest/gtest.h>

#include "delib/catalog.h"
#include "desktoptest.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"
#include "export/inspect/formpreview.h"
#include "desktop/logic/mainlogic.h"

using desktoptest::Database;
using desktoptest::HookLog;
using desktoptest::NamesForm;

namespace {

// Each test gets fresh temporary folders for the program, config, documents, database and output.
// The logic is declared after those folders, so they already exist when NewLogic builds it from
// their paths.
class OutputChoices : public testing::Test {
 protected:
  // Hooks are attached before Create so the log sees Create too. ShowSummary is replaced so
  // summaries are collected rather than shown. DirectoryText is set after Create, so a remembered
  // directory cannot send output outside outDir.
  void SetUp() override {
    hooks.Attach(logic.Hooks);
    logic.ShowSummary = [this](const TExportSummary& summary) { summaries.push_back(summary); };
    logic.Create(s);
    s.DirectoryText = outDir.Path();
  }

  // The spec is written into the same dbDir on every call, so a test may open two databases in
  // turn, as OpeningADatabasePreselectsItsCodePage does.
  void Open(const detest::DatabaseSpec& database) {
    detest::WriteDatabase(dbDir.Path(), database);
    logic.OpenDatabase(s, dbDir.Path(), database.DictionaryFile);
  }

  // Every call gives the same places, so a second logic built here reads the settings the first
  // one saved on Close.
  MainWindowLogic NewLogic() const {
    return MainWindowLogic(TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()});
  }

  detest::TempFolder programDir;
  detest::TempFolder configDir;
  detest::TempFolder documentsDir;
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  HookLog hooks;
  std::vector<TExportSummary> summaries;
  // It is initialized from NewLogic, which reads the folders above; this works only because they
  // are declared earlier.
  MainWindowLogic logic = NewLogic();
  TMainState s;
};

// A 4.x database whose form name and texts hold bytes above 127: 0x81 is ü in
// 437 and 850, 0x9B is ¢ in 437 and ø in 850.
detest::DatabaseSpec AccentedDatabase() {
  // Of the three texts in the first form, the one starting with '-' is not among the records
  // written when deleted records are left out: NonAsciiForm expects 2 records. ChoicePreview finds
  // that text in the file once s.Deleted is set.
  return Database(3, "Kunden", {NamesForm("M\x81ller", "MULLER.DBM", {"M\x81ller", "-\x9B" "Gone", "Bell,\"B\""}),
                                NamesForm("Plain", "PLAIN.DBM", {"One"})});
}

// The text of an export file made of a preview's headings and rows.
std::string PreviewText(TFormPreview& preview, char delimiter, const std::string& start = std::string()) {
  while (!preview.AtEnd()) preview.Fetch(1000);
  // The loop above fetches until AtEnd, so Rows holds every record, not just the first batch.
  // start is put before the headings because the preview carries no BOM while a BOM file begins
  // with one.
  std::string text = start;
  auto line = [&](const std::vector<std::string>& cells) {
    // The delimiter goes before every cell but the first, so {"Name"} gives "Name" and {"a","b"}
    // with ';' gives "a;b".
    for (size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : std::string(1, delimiter)) + cells[i];
    // Every line, the last one too, ends in CRLF, as the exported files do.
    text += "\r\n";
  };
  line(preview.Headings());
  for (const auto& row : preview.Rows()) line(row);
  return text;
}

// Each choice is set to a value other than its default. Close saves them, and a fresh logic on the
// same places must read every one back.
TEST_F(OutputChoices, AreRememberedBetweenStarts) {
  s.CodePage = 850;
  s.EncodingIndex = 2;
  s.Rfc4180 = true;
  s.IsoDates = true;
  s.DeletedColumn = true;
  s.FormatIndex = 2;
  logic.Close(s);
  MainWindowLogic again = NewLogic();
  TMainState t;
  again.Create(t);
  EXPECT_EQ(t.CodePage, 850);
  EXPECT_EQ(t.EncodingIndex, 2);
  EXPECT_TRUE(t.Rfc4180);
  EXPECT_TRUE(t.IsoDates);
  EXPECT_TRUE(t.DeletedColumn);
  EXPECT_EQ(t.FormatIndex, 2);
}

// Each remembered value here is one the logic must refuse. The test expects the defaults in their
// place: code page 437, encoding 0, no RFC 4180 quoting and format 0.
TEST_F(OutputChoices, UnusableRememberedValuesKeepTheDefaults) {
  std::filesystem::create_directories(configDir.Path() + "Veldrune2009");
  detest::WriteFile(configDir.Path() + "Veldrune2009/veldrune.ini",
                    "[options]\r\ncodepage=999\r\nencoding=3\r\nrfc4180=yes\r\nformat=-1\r\n");
  TMainState t;
  logic.Create(t);
  EXPECT_EQ(t.CodePage, 437);
  EXPECT_EQ(t.EncodingIndex, 0);
  EXPECT_FALSE(t.Rfc4180);
  EXPECT_EQ(t.FormatIndex, 0);
}

// The chosen 850 is replaced on opening: the first database leads to 1252 and the accented one to
// 437, so the code page follows the database, not the earlier choice.
TEST_F(OutputChoices, OpeningADatabasePreselectsItsCodePage) {
  s.CodePage = 850;
  Open(Database(7, "Windows", {NamesForm("Plain", "PLAIN.DBM", {"One"})}));
  EXPECT_EQ(s.CodePage, 1252);
  Open(AccentedDatabase());
  EXPECT_EQ(s.CodePage, 437);
}

// The first fields are the window's choices as set in TMainState; the Out fields are what Options
// must turn them into.
struct MappingCase {
  const char* Name;
  int CodePage, EncodingIndex;
  bool Rfc, Iso, DeletedColumn;
  int FormatIndex;
  int OutCodePage;
  TEncoding OutEncoding;
  TQuoting OutQuoting;
  TOutputFormat OutFormat;
};

class ChoiceMapping : public OutputChoices, public testing::WithParamInterface<MappingCase> {};

TEST_P(ChoiceMapping, GiveTheExportOptions) {
  const MappingCase& c = GetParam();
  s.CodePage = c.CodePage;
  s.EncodingIndex = c.EncodingIndex;
  s.Rfc4180 = c.Rfc;
  s.IsoDates = c.Iso;
  s.DeletedColumn = c.DeletedColumn;
  s.FormatIndex = c.FormatIndex;
  const ExportOptions o = logic.Options(s);
  EXPECT_EQ(o.CodePage, c.OutCodePage);
  EXPECT_EQ(o.Encoding, c.OutEncoding);
  EXPECT_EQ(o.Quoting, c.OutQuoting);
  // IsoDates and DeletedColumn pass through unchanged, so they are checked against the inputs
  // rather than separate expected fields.
  EXPECT_EQ(o.IsoDates, c.Iso);
  EXPECT_EQ(o.DeletedColumn, c.DeletedColumn);
  EXPECT_EQ(o.Format, c.OutFormat);
}

// Encoding index 0, 1 and 2 give Stored, Utf8 and Utf8Bom for CSV. SQLite (format 1) and XLSX
// (format 3) give Utf8 even from index 0, while PostgreSQL (format 2) keeps Utf8Bom. Code page 999
// comes out as 0 in the options.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceMapping,
    testing::Values(
        MappingCase{"Original", 437, 0, false, false, false, 0, 437, TEncoding::Stored, TQuoting::Original,
                    TOutputFormat::Csv},
        MappingCase{"Lossless", 850, 1, true, true, true, 0, 850, TEncoding::Utf8, TQuoting::Rfc4180,
                    TOutputFormat::Csv},
        MappingCase{"Bom", 1252, 2, false, false, false, 0, 1252, TEncoding::Utf8Bom, TQuoting::Original,
                    TOutputFormat::Csv},
        MappingCase{"UnknownCodePageIsTheDatabases", 999, 1, false, false, false, 0, 0, TEncoding::Utf8,
                    TQuoting::Original, TOutputFormat::Csv},
        MappingCase{"SQLiteIsUtf8", 437, 0, false, false, false, 1, 437, TEncoding::Utf8, TQuoting::Original,
                    TOutputFormat::SQLite},
        MappingCase{"PostgreSQL", 865, 2, true, false, false, 2, 865, TEncoding::Utf8Bom, TQuoting::Rfc4180,
                    TOutputFormat::PostgreSQL},
        MappingCase{"XlsxIsUtf8", 850, 0, false, false, false, 3, 850, TEncoding::Utf8, TQuoting::Original,
                    TOutputFormat::Xlsx}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.Name); });

// ---- names above 127

struct NameCase {
  const char* Name;
  int EncodingIndex, CodePage;
  std::string File;     // the output file's name
  std::string Content;  // what it holds
};

class NonAsciiForm : public OutputChoices, public testing::WithParamInterface<NameCase> {};

// RFC 4180 quoting is turned on only for the UTF-8 cases. So the Stored case keeps the original
// quoting, and the inner quotes of Bell,"B" stay single, while the UTF-8 cases double them.
TEST_P(NonAsciiForm, IsFoundExportedAndPreviewedUnderItsName) {
  const NameCase& c = GetParam();
  Open(AccentedDatabase());
  s.EncodingIndex = c.EncodingIndex;
  s.CodePage = c.CodePage;
  s.Rfc4180 = c.EncodingIndex != 0;
  // The accented form is the first entry, and its Text holds the database's own bytes, not
  // converted ones.
  ASSERT_EQ(s.Entries.size(), 2u);
  ASSERT_EQ(s.Entries[0].Text, "M\x81ller");
  s.Entries[0].Checked = true;
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_TRUE(summaries[0].Complete) << summaries[0].Lines[0];
  // The summary line is in UTF-8 whatever the output encoding, while the file's name follows the
  // chosen encoding.
  EXPECT_EQ(summaries[0].Lines[0], "M\xC3\xBCller: 2 records written to " + outDir.File(c.File));
  EXPECT_EQ(detest::ReadFile(outDir.File(c.File)), c.Content);

  const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, 0);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Problem(), "");
  // No case here writes a BOM, so the preview text needs no start to equal the file.
  EXPECT_EQ(PreviewText(*preview, ','), c.Content);
}

// Converting from 850 gives the same name and content as from 437, because the one accented byte
// in this form means the same in both pages.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonAsciiForm,
    testing::Values(NameCase{"Stored", 0, 437, "M\x81ller.csv", "Name\r\n\"M\x81ller\"\r\n\"Bell,\"B\"\"\r\n"},
                    NameCase{"Utf8", 1, 437, "M\xC3\xBCller.csv",
                             "Name\r\n\"M\xC3\xBCller\"\r\n\"Bell,\"\"B\"\"\"\r\n"},
                    NameCase{"Utf8From850", 1, 850, "M\xC3\xBCller.csv",
                             "Name\r\n\"M\xC3\xBCller\"\r\n\"Bell,\"\"B\"\"\"\r\n"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.Name); });

// ---- the preview is the file, with every new choice

struct ChoicePreviewCase {
  // Deleted sets s.Deleted, so deleted records are exported; Deleted437 is looked for only when
  // Deleted is true.
  const char* Name;
  int CodePage, EncodingIndex;
  bool Rfc, Iso, DeletedColumn, Deleted;
  const char* Delimiter;
  const char* Deleted437;  // the deleted record's text in the file, when it is there
};

class ChoicePreview : public OutputChoices, public testing::WithParamInterface<ChoicePreviewCase> {};

// Every form is exported in one run, then each preview is compared with the file read back. The
// file name goes through ExportEntry, TableName and OutputName, so the test follows the logic's
// own naming.
TEST_P(ChoicePreview, ShowsWhatTheFileHolds) {
  const ChoicePreviewCase& c = GetParam();
  Open(AccentedDatabase());
  s.CodePage = c.CodePage;
  s.EncodingIndex = c.EncodingIndex;
  s.Rfc4180 = c.Rfc;
  s.IsoDates = c.Iso;
  s.DeletedColumn = c.DeletedColumn;
  s.Deleted = c.Deleted;
  s.DelimiterText = c.Delimiter;
  for (auto& e : s.Entries) e.Checked = true;
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  for (size_t i = 0; i < s.Entries.size(); ++i) {
    const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, static_cast<int>(i));
    ASSERT_NE(preview, nullptr);
    const std::string file = outDir.File(OutputName(TableName(logic.ExportEntry(s, s.Entries[i].Text))) + ".csv");
    // Only encoding index 2 writes a BOM, so only then do the expected bytes begin with it.
    const std::string bom = c.EncodingIndex == 2 ? "\xEF\xBB\xBF" : "";
    const std::string written = detest::ReadFile(file);
    // The delimiter comes from Options rather than DelimiterText, so the preview is joined exactly
    // as the export joined the file.
    EXPECT_EQ(PreviewText(*preview, logic.Options(s).Delimiter, bom), written) << s.Entries[i].Text;
    // Only the first form holds the deleted record. With DeletedColumn on, its text is followed by
    // the delimiter and 1.
    if (i == 0 && c.Deleted) EXPECT_NE(written.find(c.Deleted437), std::string::npos) << written;
  }
}

// The same stored byte becomes different UTF-8 bytes from 437, 850 and 1252, while Stored keeps
// the byte itself. RfcStoredBytes leaves deleted records out, so its empty text is never searched
// for.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChoicePreview,
    testing::Values(ChoicePreviewCase{"Stored", 437, 0, false, false, false, true, ",", "\"\x9B" "Gone\""},
                    ChoicePreviewCase{"Utf8From437", 437, 1, true, false, false, true, ",", "\"\xC2\xA2" "Gone\""},
                    ChoicePreviewCase{"Utf8From850", 850, 1, true, false, true, true, ";", "\"\xC3\xB8" "Gone\";1"},
                    ChoicePreviewCase{"BomIsoDeletedColumn", 1252, 2, false, true, true, true, "\t",
                                      "\"\xE2\x80\xBA" "Gone\"\t1"},
                    ChoicePreviewCase{"RfcStoredBytes", 437, 0, true, true, false, false, ",", ""}),
    [](const testing::TestParamInfo<ChoicePreviewCase>& info) { return std::string(info.param.Name); });

// The sample databases, with the lossless choices: preview and file agree.
TEST_F(OutputChoices, SamplePreviewWithLosslessChoicesIsTheFile) {
  // summaries is cleared on each pass because each export must add exactly one summary. The second
  // OpenDatabase replaces s.Entries, and the choices set here are kept.
  for (const char* dictionary : {"RDRRAAAA.DBM", "RDRRBAAA.DBM"}) {
    summaries.clear();
    logic.OpenDatabase(s, VELDRUNE_SAMPLE_DIR, dictionary);
    ASSERT_FALSE(s.Entries.empty());
    s.EncodingIndex = 1;
    s.Rfc4180 = true;
    s.IsoDates = true;
    s.DeletedColumn = true;
    s.Deleted = true;
    for (auto& e : s.Entries) e.Checked = true;
    logic.ExportData(s);
    ASSERT_EQ(summaries.size(), 1u);
    size_t compared = 0;
    for (size_t i = 0; i < s.Entries.size(); ++i) {
      const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, static_cast<int>(i));
      ASSERT_NE(preview, nullptr);
      const std::string file = outDir.File(OutputName(TableName(logic.ExportEntry(s, s.Entries[i].Text))) + ".csv");
      EXPECT_EQ(PreviewText(*preview, ','), detest::ReadFile(file)) << s.Entries[i].Text;
      compared += preview->Rows().size();
    }
    // Checks that rows were compared, not only headings.
    EXPECT_GT(compared, 0u);
  }
}

// ---- SQL formats: one file for the run

struct SqlCase {
  // Start is how the file begins; it is empty for PostgreSQL, whose script content is checked
  // separately below.
  const char* Name;
  int FormatIndex;
  const char* Extension;
  std::string Start;  // how the file begins
};

class SqlRun : public OutputChoices, public testing::WithParamInterface<SqlCase> {};

// A run of these formats writes one file named after the database, Kunden, with the format's
// extension. The summary's first line names that file, then each form gets a line with its record
// count: "record" for 1, "records" otherwise.
TEST_P(SqlRun, WritesOneFileForTheRunAndTheSummaryNamesIt) {
  const SqlCase& c = GetParam();
  Open(AccentedDatabase());
  s.FormatIndex = c.FormatIndex;
  for (auto& e : s.Entries) e.Checked = true;
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  const std::string path = outDir.File(std::string("Kunden.") + c.Extension);
  EXPECT_TRUE(summaries[0].Complete);
  EXPECT_EQ(summaries[0].Heading, "Exports complete.");
  // A workbook holds a sheet per form, a database a table.
  const std::string where = c.FormatIndex == 3 ? " on its sheet of " : " in its table of ";
  EXPECT_EQ(summaries[0].Lines, (std::vector<std::string>{"Written: " + path, "M\xC3\xBCller: 2 records" + where + path,
                                                          "Plain: 1 record" + where + path}));
  // The one file, nothing else.
  size_t files = 0;
  // The loop counts every directory entry, so a left-over temporary file or a per-form file would
  // fail the test.
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(outDir.Path())) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(detest::ReadFile(path).substr(0, c.Start.size()), c.Start);
  // The PostgreSQL script must name the accented table in UTF-8 and hold the text Bell,"B" with
  // its quotes as stored.
  if (c.FormatIndex == 2) {
    const std::string script = detest::ReadFile(path);
    EXPECT_NE(script.find("M\xC3\xBCller"), std::string::npos);  // the table's name, UTF-8
    EXPECT_NE(script.find("Bell,\"B\""), std::string::npos);
  }

  // The preview says that it shows the SQL values as delimited text.
  const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, 0);
  ASSERT_NE(preview, nullptr);
  // SqlValues says the preview rows are the SQL values shown as delimited text; the first cell is
  // the quoted UTF-8 name.
  EXPECT_TRUE(preview->SqlValues());
  preview->Fetch(10);
  ASSERT_EQ(preview->Rows().size(), 2u);
  EXPECT_EQ(preview->Rows()[0][0], "\"M\xC3\xBCller\"");
}

// The SQLite start is built with an explicit length of 16 so it keeps its closing NUL, which a
// plain const char* would drop. "PK" is how a zip archive, and so an XLSX file, begins.
INSTANTIATE_TEST_SUITE_P(Formats, SqlRun,
                         testing::Values(SqlCase{"SQLite", 1, "sqlite", std::string("SQLite format 3\0", 16)},
                                         SqlCase{"PostgreSQL", 2, "sql", ""}, SqlCase{"XLSX", 3, "xlsx", "PK"}),
                         [](const testing::TestParamInfo<SqlCase>& info) { return std::string(info.param.Name); });

// StartExport, Run and FinishExport are the steps ExportData runs as one. The cancel flag is
// already true when Run starts, and the progress argument is null.
TEST_F(OutputChoices, CancelledSqlRunLeavesNoFileAndAnEarlierOneAsItWas) {
  Open(AccentedDatabase());
  s.FormatIndex = 2;
  const std::string path = outDir.File("Kunden.sql");
  detest::WriteFile(path, "earlier");
  for (auto& e : s.Entries) e.Checked = true;
  std::optional<TExportJob> job = logic.StartExport(s);
  ASSERT_TRUE(job);
  const std::atomic<bool> cancel{true};
  const std::vector<TFormOutcome> outcomes = job->Run(nullptr, cancel);
  logic.FinishExport(s, *job, outcomes);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_FALSE(summaries[0].Complete);
  EXPECT_EQ(summaries[0].Heading, "Export cancelled.");
  EXPECT_EQ(summaries[0].Lines[0],
            path + " not written (the export was cancelled); an earlier file of that name is as it was");
  EXPECT_EQ(detest::ReadFile(path), "earlier");
  size_t files = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(outDir.Path())) ++files;
  // Only the earlier file remains, still holding "earlier".
  EXPECT_EQ(files, 1u);  // no temporary file left
}

// The record hook throws on the first record written. It is cleared right after the export,
// because it stays set for all later exports otherwise.
TEST_F(OutputChoices, SqlRunEndedByAnErrorLeavesTheEarlierFile) {
  Open(AccentedDatabase());
  s.FormatIndex = 1;
  const std::string path = outDir.File("Kunden.sqlite");
  detest::WriteFile(path, "earlier");
  for (auto& e : s.Entries) e.Checked = true;
  SetExportRecordHook([](long long) { throw std::runtime_error("disk full"); });
  logic.ExportData(s);
  SetExportRecordHook(nullptr);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_FALSE(summaries[0].Complete);
  // The form that met the error gets its message, and the form after it is reported as never
  // reached.
  EXPECT_EQ(summaries[0].Lines,
            (std::vector<std::string>{path + " not written (an error ended the run: disk full); an earlier file of "
                                             "that name is as it was",
                                      "M\xC3\xBCller: not exported: disk full",
                                      "Plain: not exported (the run ended before it)"}));
  EXPECT_EQ(detest::ReadFile(path), "earlier");
  size_t files = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(outDir.Path())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left
}

// An empty Refusal means the export must run; otherwise it is the one error expected before
// anything is written.
struct DelimiterCase {
  const char* Name;
  const char* Delimiter;
  int EncodingIndex;
  bool Rfc;
  int FormatIndex;
  const char* Refusal;  // empty: the export runs
};

class DelimiterChoice : public OutputChoices, public testing::WithParamInterface<DelimiterCase> {};

// Only the second, plain form is checked, so the accented name plays no part. A refused delimiter
// must leave no summary, no output and s.Exporting false.
TEST_P(DelimiterChoice, ThatBreaksTheOutputIsRefusedBeforeAnythingIsWritten) {
  const DelimiterCase& c = GetParam();
  Open(AccentedDatabase());
  s.DelimiterText = c.Delimiter;
  s.EncodingIndex = c.EncodingIndex;
  s.Rfc4180 = c.Rfc;
  s.FormatIndex = c.FormatIndex;
  s.Entries[1].Checked = true;
  logic.ExportData(s);
  if (std::string(c.Refusal).empty()) {
    EXPECT_TRUE(hooks.Errors.empty());
    EXPECT_EQ(summaries.size(), 1u);
  } else {
    EXPECT_EQ(hooks.Errors, std::vector<std::string>{c.Refusal});
    EXPECT_TRUE(summaries.empty());
    EXPECT_TRUE(std::filesystem::is_empty(outDir.Path()));
    EXPECT_FALSE(s.Exporting);
  }
}

// A quote delimiter is refused with RFC 4180 quoting or UTF-8 but allowed with the original
// quoting and stored bytes. A byte above 127 is refused under UTF-8 but allowed stored, even with
// RFC 4180 quoting. SQLite output takes a quote delimiter with both on.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelimiterChoice,
    testing::Values(DelimiterCase{"QuoteAsTheOriginal", "\"", 0, false, 0, ""},
                    DelimiterCase{"QuoteWithRfc", "\"", 0, true, 0, kDelimiterBreaksQuoting},
                    DelimiterCase{"QuoteWithUtf8", "\"", 1, false, 0, kDelimiterBreaksQuoting},
                    DelimiterCase{"HighByteWithUtf8", "\xA7", 1, false, 0, kDelimiterNotAscii},
                    DelimiterCase{"HighByteStored", "\xA7", 0, true, 0, ""},
                    DelimiterCase{"QuoteForSQLite", "\"", 1, true, 1, ""}),
    [](const testing::TestParamInfo<DelimiterCase>& info) { return std::string(info.param.Name); });

// Summarize is called directly with an outcome for a form that never ran. Since the file was never
// made, the run is not complete and the heading says nothing was exported.
TEST(SqlSummary, AFileNotMadeIsNeverComplete) {
  const TFormOutcome notStarted{TJobForm{"Plain", "Plain", 1}, false, {}, {}};
  const TExportSummary summary =
      Summarize({notStarted}, "/out/", TRunOutput{"/out/K.sqlite", false, "SQLite output is not available in this build"});
  EXPECT_FALSE(summary.Complete);
  EXPECT_EQ(summary.Heading, "Nothing was exported.");
  EXPECT_EQ(summary.Lines,
            (std::vector<std::string>{"/out/K.sqlite not written (SQLite output is not available in this build); no "
                                      "file of that name was made",
                                      "Plain: not exported (the run ended before it)"}));
}

}  // namespace
