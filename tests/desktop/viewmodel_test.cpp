// The view model that both desktop windows draw: one table of controls, the
// enabled states, the texts on screen, the window's place, the close protocol,
// and what the windows say at the edges (a folder gone, nothing written).
#include "desktop/logic/viewmodel.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "desktop/logic/abouttext.h"
#include "desktop/logic/dbsellogic.h"
#include "desktop/logic/mainlogic.h"
#include "desktoptest.h"
#include "export/inspect/formpreview.h"

using desktoptest::Database;
using desktoptest::HookLog;
using desktoptest::NamesForm;

namespace {

// A 4.x database (code page 437) whose names hold letters beyond ASCII:
// "Café Müller" with the form "Köhler" holding "Lübeck".
detest::DatabaseSpec AccentedDatabase() {
  // Release 3 is the one DatabaseLabel shows as "4.x", and its default code page is 437. The
  // second form has a name with no byte above 127, so tests can tick an entry whose name needs no
  // conversion. Its data file PLAIN.DBM is written beside the dictionary.
  return Database(3, "Caf\x82 M\x81ller", {NamesForm("K\x94hler", "KOHLER.DBM", {"L\x81" "beck"}),
                                          NamesForm("Plain", "PLAIN.DBM", {"A"})});
}

// Drives MainWindowLogic with no widgets at all. gtest builds a new fixture for each test, so
// every test gets fresh folders, and the settings and output of one test never reach another.
class ViewModel : public testing::Test {
 protected:
  void SetUp() override {
    // The hooks are attached before Create, so anything Create reports already lands in the log.
    hooks.Attach(logic.Hooks);
    // Summaries are collected in the order they arrive, so a test can count them and read each
    // Heading and its Lines.
    logic.ShowSummary = [this](const TExportSummary& summary) { summaries.push_back(summary); };
    // Create fills the state from the places given to the logic. For example, SourcePath starts at
    // the documents folder.
    logic.Create(s);
    // Set after Create so it overrides the destination Create chose. Every export in this fixture
    // then writes into outDir.
    s.DirectoryText = outDir.Path();
  }

  // The spec's files go into dbDir, and the database is opened by its own dictionary file name. A
  // missing or damaged file makes OpenDatabase throw, which the edge-case tests catch.
  void Open(const detest::DatabaseSpec& database) {
    detest::WriteDatabase(dbDir.Path(), database);
    logic.OpenDatabase(s, dbDir.Path(), database.DictionaryFile);
  }

  detest::TempFolder programDir;
  detest::TempFolder configDir;
  detest::TempFolder documentsDir;
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  // Members are built in declaration order, so the five TempFolders already exist when their paths
  // are handed to the logic here.
  MainWindowLogic logic{TDesktopPlaces{programDir.Path(), configDir.Path(), documentsDir.Path()}};
  // The logic keeps no window of its own: every call receives this state, and tests read the
  // outcome from its fields.
  TMainState s;
  HookLog hooks;
  std::vector<TExportSummary> summaries;
};

// ---- stored text is shown through the chosen code page

TEST(StoredText, IsShownThroughTheCodePage) {
  // Each stored byte above 127 becomes a two-byte UTF-8 sequence. The ASCII letters, the spaces
  // and the ampersand pass through unchanged.
  EXPECT_EQ(StoredForScreen("K\x94hler & M\x81ller", 437), "K\xC3\xB6hler & M\xC3\xBCller");
  // The literal is split after the escape because 'e' and 'b' are hex digits. Without the split
  // they would be read as part of the escape.
  EXPECT_EQ(StoredForScreen("Stra\xE1" "e", 437), "Stra\xC3\x9F" "e");
  // The same screen letter comes from a different stored byte under 1252 than under 437. So the
  // code page, not the byte alone, decides the conversion.
  EXPECT_EQ(StoredForScreen("L\xFC" "beck", 1252), "L\xC3\xBC" "beck");
  ExportOptions stored;
  stored.Encoding = TEncoding::Stored;
  // With the Stored encoding the preview cell still holds the database's own bytes, so
  // PreviewForScreen converts them through the code page.
  EXPECT_EQ(PreviewForScreen("L\x81" "beck", stored, 437), "L\xC3\xBC" "beck");
  ExportOptions utf8;
  utf8.Encoding = TEncoding::Utf8;
  EXPECT_EQ(PreviewForScreen("L\xC3\xBC" "beck", utf8, 437), "L\xC3\xBC" "beck");  // converted by the export already
}

TEST_F(ViewModel, TitleAndPreviewShowTheStoredNamesThroughTheCodePage) {
  Open(AccentedDatabase());
  // The caption is a fixed prefix followed by the database name, converted like every other stored
  // text.
  EXPECT_EQ(s.Caption, "DataEase Data Extraction: Caf\xC3\xA9 M\xC3\xBCller");
  ASSERT_EQ(s.Entries.size(), 2u);
  // The label is the converted form name, two spaces, and the record count in parentheses,
  // singular for one record.
  EXPECT_EQ(EntryLabel(s.Entries[0], s.CodePage), "K\xC3\xB6hler  (1 record)");
  EXPECT_EQ(s.EncodingIndex, 0);  // the stored bytes, the default
  // Entry 0 is the accented form. Fetch asks for up to ten rows, but the form holds only one, so
  // exactly one row comes back.
  const auto preview = logic.MakePreview(s, 0);
  ASSERT_NE(preview, nullptr);
  preview->Fetch(10);
  ASSERT_EQ(preview->Rows().size(), 1u);
  // The cell already carries the text qualifier's quotes from the export options; the screen
  // conversion only changes the bytes between them.
  EXPECT_EQ(PreviewForScreen(preview->Rows()[0][0], logic.Options(s), s.CodePage), "\"L\xC3\xBC" "beck\"");
}

TEST_F(ViewModel, SummaryAndProgressNameTheFormsAsTheScreenShowsThem) {
  Open(AccentedDatabase());
  s.Entries[0].Checked = true;
  // In this logic-only setting the summary is already there when ExportData returns; no event loop
  // has to turn.
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  ASSERT_EQ(summaries[0].Lines.size(), 1u);
  // rfind with position 0 is a starts-with test: the form name, the count and the folder are
  // checked, and the file's own name is not.
  EXPECT_EQ(summaries[0].Lines[0].rfind("K\xC3\xB6hler: 1 record written to " + outDir.Path(), 0), 0u)
      << summaries[0].Lines[0];
  TExportProgress p;
  // FormIndex counts from zero, and the text counts from one: index 1 of 2 reads "Form 2 of 2".
  // Counts get thousands separators, so 1000 shows as "1,000".
  p.FormCount = 2;
  p.FormIndex = 1;
  p.FormName = "K\xC3\xB6hler";
  p.RecordsRead = 1000;
  p.RecordCount = 5000;
  EXPECT_EQ(ProgressText(&p), "Form 2 of 2: K\xC3\xB6hler, 1,000 of 5,000 records read");
  // A null progress stands for the time before the worker's first report.
  EXPECT_EQ(ProgressText(nullptr), "Starting the export");
}

TEST(DialogLabels, ReadTheNameInTheReleasesCodePageAndNameRelease7) {
  // Release 3 is labelled "4.x", 6 "DfW" and 7 "Release 7". Releases 3 and 6 read their names
  // through different code pages, so different stored bytes give the same screen letter.
  EXPECT_EQ(DatabaseLabel(3, "Caf\x82 M\x81ller"), "4.x  Caf\xC3\xA9 M\xC3\xBCller");
  EXPECT_EQ(DatabaseLabel(6, "Caf\xE9"), "DfW  Caf\xC3\xA9");
  EXPECT_EQ(DatabaseLabel(7, "Sales"), "Release 7  Sales");
}

// ---- the close protocol

TEST(CloseProtocol, AsksOnceWhileAnExportRunsAndWithdrawsTheQuestionWhenItEnds) {
  // The protocol only tracks one open question; the export's running state is passed in on each
  // request. Trace: with no export it closes, while exporting it asks, and a second request during
  // the open question is ignored.
  TCloseProtocol p;
  EXPECT_EQ(p.CloseRequested(false), TCloseProtocol::TRequest::Close);
  EXPECT_EQ(p.CloseRequested(true), TCloseProtocol::TRequest::Ask);
  EXPECT_EQ(p.CloseRequested(true), TCloseProtocol::TRequest::Ignore);  // one question at a time
  EXPECT_EQ(p.Answered(false), TCloseProtocol::TAnswer::Stay);
  EXPECT_FALSE(p.ExportEnded());  // no question open: the summary comes at once
  EXPECT_EQ(p.CloseRequested(true), TCloseProtocol::TRequest::Ask);
  // Answering yes while the export runs asks the caller to stop it and close. The question is no
  // longer open afterwards, so the next request asks afresh.
  EXPECT_EQ(p.Answered(true), TCloseProtocol::TAnswer::StopAndClose);
  // The export ends while the question is open: it is withdrawn, and its
  // answer (No, as the withdrawal gives) brings the summary.
  EXPECT_EQ(p.CloseRequested(true), TCloseProtocol::TRequest::Ask);
  // ExportEnded returns true only when a question is open. The caller then withdraws the question
  // instead of showing the summary straight away.
  EXPECT_TRUE(p.ExportEnded());
  EXPECT_EQ(p.Answered(false), TCloseProtocol::TAnswer::ShowSummary);
  EXPECT_FALSE(p.QuestionOpen());
  EXPECT_EQ(p.CloseRequested(false), TCloseProtocol::TRequest::Close);
}

// ---- the database dialog browses

class Browsing : public testing::Test {
 protected:
  // The tree holds a database at the root, a nested archive/1998 folder with a second database,
  // and a dot-folder that the listing leaves out.
  void SetUp() override {
    detest::WriteDatabase(root.Path(), Database(3, "Top", {NamesForm("A", "A.DBM")}));
    std::filesystem::create_directories(root.File("archive/1998"));
    std::filesystem::create_directories(root.File(".hidden"));
    detest::WriteDatabase(root.File("archive/1998/"), Database(3, "Old", {NamesForm("A", "A.DBM")}));
    hooks.Attach(ui);
  }
  detest::TempFolder root;
  UiHooks ui;
  HookLog hooks;
  DialogLogic logic{ui};
  TDialogState s;
};

TEST_F(Browsing, ListsSubfoldersAfterTheDatabasesAndEntersThem) {
  logic.SetStartFolder(s, root.Path());
  logic.Opened(s);
  // Databases come first as "label  name", then subfolders in brackets. The dot-folder is absent
  // from the list.
  EXPECT_EQ(s.ListItems, (std::vector<std::string>{"4.x  Top", "[archive]"}));
  EXPECT_EQ(s.SelectedIndex, 0);  // the first database is preselected
  EXPECT_TRUE(s.FocusList);
  s.SelectedIndex = 1;
  logic.Choose(s);  // Enter or a double-click on a folder enters it
  EXPECT_FALSE(s.CloseRequested);
  // Entering a folder appends its name and a trailing separator to FolderText.
  EXPECT_EQ(s.FolderText, root.Path() + "archive/");
  EXPECT_EQ(s.ListItems, std::vector<std::string>{"[1998]"});
  // With only a folder listed nothing is preselected, and the note says that this folder holds no
  // database.
  EXPECT_EQ(s.SelectedIndex, -1);
  EXPECT_EQ(s.Note, kNoDatabasesHere);
  s.SelectedIndex = 0;
  logic.Choose(s);
  EXPECT_EQ(s.ListItems, std::vector<std::string>{"4.x  Old"});
  logic.Choose(s);  // the one database is preselected: Enter chooses it
  EXPECT_TRUE(s.CloseRequested);
  // Choosing a database asks for the dialog to close and records the dictionary file and the
  // folder it lies in.
  EXPECT_EQ(s.ChosenDictionary, "RDRRAAAA.DBM");
  EXPECT_EQ(s.DatabaseFolder, root.Path() + "archive/1998/");
  // Up Folder climbs one level from the database's folder, keeping the trailing separator.
  logic.UpFolder(s);
  EXPECT_EQ(s.FolderText, root.Path() + "archive/");
}

TEST_F(Browsing, EveryShowingStartsAfresh) {
  logic.SetStartFolder(s, root.Path());
  logic.Opened(s);
  // Choosing with nothing selected does not close the dialog; it only sets the note kNoSelection.
  s.SelectedIndex = -1;
  logic.Choose(s);
  EXPECT_EQ(s.Note, kNoSelection);
  s.FocusList = false;
  // Opened clears everything the previous showing left: the note, the selection, the focus request
  // and the chosen dictionary.
  logic.Opened(s);  // shown again
  EXPECT_EQ(s.Note, "");
  EXPECT_EQ(s.SelectedIndex, 0);
  EXPECT_TRUE(s.FocusList);
  EXPECT_EQ(s.ChosenDictionary, "");
}

TEST_F(ViewModel, TheDialogFirstLooksInTheDocumentsFolder) {
  EXPECT_EQ(s.SourcePath, documentsDir.Path());
}

// ---- the headline tells the whole truth

TEST_F(ViewModel, NothingWrittenIsSaidSo) {
  Open(AccentedDatabase());
  s.Entries[1].Checked = true;
  s.DirectoryText = dbDir.Path();  // Plain.DBM would replace the form's data file
  // With file type DBM, the only ticked form's output would take the name of its own data file
  // inside the database folder, so nothing is written. The heading says exactly that.
  s.FileType = "DBM";
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Nothing was exported.");
  EXPECT_TRUE(hooks.Errors.empty());  // said once, in the summary
  // Each line names the form itself; no line may fall back to calling it an entry.
  for (const std::string& line : summaries[0].Lines) EXPECT_EQ(line.find("entry "), std::string::npos) << line;
}

TEST(Headline, CancelledFileWithoutAnEarlierOneSaysNoneWasMade) {
  detest::TempFolder out;
  TFormOutcome o;
  o.Form.Name = "Orders";
  o.Started = true;
  o.Result.Status = ExportStatus::Cancelled;
  // Whether a file already exists at OutputPath when Summarize runs decides the wording. The same
  // outcome is summarized before and after an earlier file is written there.
  o.Result.OutputPath = out.File("Orders.csv");
  o.Result.RecordsRead = 5;
  o.Result.RecordCount = 10;
  TExportSummary summary = Summarize({o}, out.Path());
  EXPECT_EQ(summary.Lines[0], "Orders: cancelled after 5 of 10 records; " + out.File("Orders.csv") +
                                  " not written, no file of that name was made");
  detest::WriteFile(out.File("Orders.csv"), "earlier");
  summary = Summarize({o}, out.Path());
  EXPECT_EQ(summary.Lines[0], "Orders: cancelled after 5 of 10 records; " + out.File("Orders.csv") +
                                  " not written, an earlier file of that name is as it was");
  // A run output with a Problem takes over the line even though the form itself is Done. The line
  // names the run's file, gives the problem in parentheses, and reports no file because
  // Sales.sqlite was never made.
  TRunOutput run;
  run.Path = out.File("Sales.sqlite");
  run.Problem = "an error ended the run: disk full";
  o.Result.Status = ExportStatus::Done;
  summary = Summarize({o}, out.Path(), run);
  EXPECT_EQ(summary.Lines[0], run.Path + " not written (an error ended the run: disk full); no file of that name was made");
}

TEST(Headline, AFormNotCreatedAloneIsNothingExported) {
  TFormOutcome o;
  o.Form.Name = "Orders";
  o.Started = true;
  // A form whose output could not be created counts as not exported. The heading then depends on
  // whether any other form finished.
  o.Result.Status = ExportStatus::OutputNotCreated;
  o.Result.OutputPath = "/nowhere/Orders.csv";
  o.Result.IOErrorCode = 13;
  EXPECT_EQ(Summarize({o}, "/nowhere/").Heading, "Nothing was exported.");
  TFormOutcome done = o;
  done.Result.Status = ExportStatus::Done;
  EXPECT_EQ(Summarize({done, o}, "/nowhere/").Heading, "Not every form was exported in full.");
  EXPECT_EQ(Summarize({done}, "/nowhere/").Heading, "Exports complete.");
}

// ---- the window's place

TEST(WindowPlace, OffScreenPlaceIsPulledBackAndTheSizeFitsTheScreen) {
  const std::vector<TRect> screen{{0, 0, 800, 600}};
  // A place that fits is kept as it is. A place wholly off the screen moves to 100, 100 and keeps
  // its size. A window larger than the screen is cut to the screen's size at its corner.
  EXPECT_EQ(PlaceOnScreen({30, 40, 700, 500}, screen), (TRect{30, 40, 700, 500}));
  EXPECT_EQ(PlaceOnScreen({2500, 1400, 700, 500}, screen), (TRect{100, 100, 700, 500}));
  EXPECT_EQ(PlaceOnScreen({-900, -300, 1000, 700}, screen), (TRect{0, 0, 800, 600}));
  // A second screen that holds it keeps it there.
  const std::vector<TRect> two{{0, 0, 800, 600}, {800, 0, 1920, 1080}};
  // A place held by the second screen is left there even though it lies outside the first.
  EXPECT_EQ(PlaceOnScreen({1000, 100, 900, 700}, two), (TRect{1000, 100, 900, 700}));
}

// ---- the controls' table

TEST(Controls, EveryMnemonicIsUniqueAndEveryChoiceHasATip) {
  const std::vector<std::string> keys = Mnemonics();
  const std::set<std::string> unique(keys.begin(), keys.end());
  // Any duplicated access key would make the set smaller than the list.
  EXPECT_EQ(unique.size(), keys.size());
  for (const TControl id : {TControl::Format, TControl::CodePage, TControl::Encoding, TControl::Delimiter,
                            TControl::Destination, TControl::FileType, TControl::Export, TControl::CancelExport})
    EXPECT_STRNE(ControlText(id).Tip, "") << ControlText(id).Name;
  // Four output formats are offered. The first encoding item is the stored bytes, which matches
  // the default EncodingIndex of 0.
  EXPECT_EQ(ComboItems(TControl::Format).size(), 4u);
  EXPECT_EQ(ComboItems(TControl::Encoding).front(), "Stored bytes");
}

TEST(Controls, TabOrderPutsTheFormatBeforeTheChoicesItGreysOut) {
  const std::vector<TControl>& order = TabOrder();
  // at gives a control's position in the tab order, so the comparisons below read "comes earlier".
  auto at = [&](TControl id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_EQ(order.front(), TControl::Format);
  for (const TControl greyed : {TControl::DateBritish, TControl::TextQualifier, TControl::Delimiter,
                                TControl::NullZero, TControl::FileType, TControl::Encoding, TControl::IsoDates})
    EXPECT_LT(at(TControl::Format), at(greyed));
  EXPECT_LT(at(TControl::Destination), at(TControl::Export));
  EXPECT_LT(at(TControl::Export), at(TControl::Forms));
}

TEST(Controls, EnabledStatesFollowTheExportAndTheFormat) {
  TMainState s;
  // A default state means delimited text with no export running: the delimiter is editable and
  // Cancel is greyed.
  EXPECT_TRUE(ControlEnabled(s, TControl::Delimiter));
  EXPECT_FALSE(ControlEnabled(s, TControl::CancelExport));
  // Format index 1 greys the delimited-text choices such as the delimiter and the date style, but
  // keeps the code page.
  s.FormatIndex = 1;
  EXPECT_FALSE(ControlEnabled(s, TControl::Delimiter));
  EXPECT_FALSE(ControlEnabled(s, TControl::DateMetric));
  EXPECT_TRUE(ControlEnabled(s, TControl::CodePage));
  // A running export greys every input the export reads, plus Find Database; only Cancel and Quit
  // stay live.
  s.Exporting = true;
  EXPECT_FALSE(ControlEnabled(s, TControl::CodePage));
  EXPECT_FALSE(ControlEnabled(s, TControl::FindDatabase));
  EXPECT_TRUE(ControlEnabled(s, TControl::CancelExport));
  EXPECT_TRUE(ControlEnabled(s, TControl::Quit));
}

// ---- what the window says at the edges

TEST_F(ViewModel, RemovedDatabaseFolderIsSaidPlainly) {
  Open(AccentedDatabase());
  s.Entries[1].Checked = true;
  // The folder disappears after the database was opened, so the logic still holds its forms when
  // ExportData runs.
  std::filesystem::remove_all(dbDir.Path());
  logic.ExportData(s);
  // Exactly one error, the kFolderGone text with the folder, and no summary, because the export
  // never started.
  EXPECT_EQ(hooks.Errors, std::vector<std::string>{kFolderGone + dbDir.Path()});
  EXPECT_TRUE(summaries.empty());
  // Opening it again says the same, and the title keeps naming the open database.
  const std::string caption = s.Caption;
  try {
    // Reopening must throw with the same text and leave the caption of the database that is still
    // open.
    logic.OpenDatabase(s, dbDir.Path(), "RDRRAAAA.DBM");
    // Reached only if OpenDatabase returns normally.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), kFolderGone + dbDir.Path());
  }
  EXPECT_EQ(s.Caption, caption);
}

TEST_F(ViewModel, ShortDictionaryIsCalledDamagedWithoutASystemError) {
  // A five-byte dictionary reads without any I/O error but is too short for its header.
  detest::WriteFile(dbDir.File("RDRRAAAA.DBM"), "short");
  try {
    logic.OpenDatabase(s, dbDir.Path(), "RDRRAAAA.DBM");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("shorter than its header requires"), std::string::npos) << message;
    // The message may not carry a system error part, because the read itself succeeded.
    EXPECT_EQ(message.find("(error "), std::string::npos) << message;  // no I/O error happened
  }
}

TEST_F(ViewModel, EmptyWindowHintsWhatToDo) {
  // With no database open, PreviewNote gives the hint for an empty window. After a database opens
  // it gives no note at all.
  EXPECT_EQ(PreviewNote(s, logic.DatabaseOpen(), "", false), kEmptyWindowHint);
  Open(AccentedDatabase());
  EXPECT_EQ(PreviewNote(s, logic.DatabaseOpen(), "", false), "");
}

TEST(EntryTips, ACutOffReasonHasItsTooltip) {
  TListEntry entry{"Orders", false};
  entry.Problem = "its definition cannot be read: ORDERS.DBA: file is shorter than its header requires";
  // The tip is the name followed by the reason in parentheses. The window uses the same text for
  // the list item itself.
  EXPECT_EQ(EntryTip(entry, 437), "Orders  (cannot be exported: " + entry.Problem + ")");
  TListEntry plain{"Plain", false};
  // An entry without a Problem gets no tip at all.
  EXPECT_EQ(EntryTip(plain, 437), "");
}

TEST(AboutText, NamesTheWorkbookAndRelease7) {
  const std::string text = AboutText();
  EXPECT_NE(text.find("Excel workbook"), std::string::npos);
  EXPECT_NE(text.find("release 7"), std::string::npos);
}

}  // namespace
