// What the main window does, on a plain state that holds the texts and ticks
// of its controls: no widgets here, so tests call it directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/logic/exportjob.h"
#include "export/exportoptions.h"
#include "desktop/logic/uihooks.h"

class TDEInfoRec;
class TFormPreview;
class TFormRec;

inline constexpr const char* kDesignCaption = "DataEase Data Extraction - Veldrune 2009";
inline constexpr const char* kSettingsFile = "veldrune.ini";
// Where the database selection dialog starts when no settings file says otherwise.
#ifdef _WIN32
inline constexpr const char* kDefaultSource = "c:\\temp\\";
#else
inline constexpr const char* kDefaultSource = "/tmp/";
#endif
inline constexpr const char* kNoRecordsChosen = "Tick Live, Deleted or both.";
inline constexpr const char* kNothingTicked = "No form is ticked: tick the forms to export first.";
inline constexpr const char* kNoDatabase = "No database is open: open one with Find Database first.";
// The start of the message that refuses ticked forms that cannot be exported.
inline constexpr const char* kCannotExportTicked = "These ticked forms cannot be exported; untick them first:";
inline constexpr const char* kNoDestination = "Choose a destination folder first.";
inline constexpr const char* kDelimiterBreaksQuoting =
    "The delimiter cannot be a double quote with UTF-8, RFC 4180 quoting, ISO dates or the deleted column.";
inline constexpr const char* kDelimiterNotAscii = "The delimiter must be an ASCII character with UTF-8.";
inline constexpr const char* kSqlPreviewNote =
    "The values as the delimited text in UTF-8 with ISO dates shows them; the SQL tables hold them typed, "
    "with NULL for empty numbers, dates and times.";
inline constexpr const char* kXlsxPreviewNote =
    "The values as the delimited text in UTF-8 with ISO dates shows them; the workbook's cells hold them typed: "
    "numbers as numbers, dates as dates, times as times, texts and choices always as text, empty numbers, dates "
    "and times as empty cells.";
inline constexpr const char* kExportRunning = "An export is running. Stop it and close the window?";
// The start of what is said of a database whose folder is no longer there.
inline constexpr const char* kFolderGone = "The database folder is no longer there: ";

// One entry of the forms list: the text shown, its tick, and the form's
// record count from the dictionary (-1 when the catalog has no such form).
// Live and Deleted are counted from the data file's status bytes when the
// database is opened (-1: not counted, or the data file cannot be read).
// Problem says why the form cannot be exported whole; empty when it can.
// Shortfall says that the data file ends before the dictionary's count.
struct TListEntry {
  std::string Text;
  bool Checked = false;
  long long Records = -1;
  long long Live = -1;
  long long Deleted = -1;
  std::string Problem;
  std::string Shortfall;
  // Entries are the same when their text and tick are: the count follows from the text.
  bool operator==(const TListEntry& o) const { return Text == o.Text && Checked == o.Checked; }
};

// A new output choice is a member here, a line in the table of
// desktopsettings.cpp (so it is remembered), its field in Options() (so the
// export and the preview use it), a row of the control table in
// viewmodel.cpp (caption, tooltip, items, place in the Tab order, enabled
// state), and its control in each window (desktop/qt/mainwindow.cpp and
// desktop/win32/mainframe.cpp with its line in veldrune2009.rc), which only
// copy it in ControlsToState and StateToControls and refresh the preview.
struct TMainState {
  std::string Caption = kDesignCaption;
  std::string DirectoryText;        // DirectoryEdit, the destination
  std::string PickerBase;           // base folder of the folder picker
  std::string SourcePath;           // where the selection dialog starts
  std::string FileType = "csv";     // Edit1
  std::string DelimiterText = ",";  // DelimiterEdit
  bool TextQualifier = false;       // FieldNameCheckBox
  int DateIndex = 0;                // DateRadioGroup: British, American, Metric
  int NullIndex = 0;                // NumericNullRadioGroup: Zero, Blank
  bool SelectAll = false;           // CheckBox1
  bool Live = true;                 // LiveCheckBox
  bool Deleted = false;             // DeletedCheckBox
  int CodePage = 437;               // CodePageCombo: the database's, preselected when one opens
  int EncodingIndex = 0;            // EncodingCombo: the stored bytes, UTF-8, UTF-8 with BOM
  bool Rfc4180 = false;             // Rfc4180CheckBox
  bool IsoDates = false;            // IsoDatesCheckBox: yyyy-mm-dd, whatever DateIndex says
  bool DeletedColumn = false;       // DeletedColumnCheckBox
  int FormatIndex = 0;              // FormatCombo: delimited text, SQLite, PostgreSQL script, Excel workbook
  std::vector<TListEntry> Entries;  // ListBox1, kept sorted
  bool FocusList = false;           // the handler asks for focus on the list
  bool CloseRequested = false;      // the handler asks the window to close
  bool FirstStart = false;          // no settings file was found at creation
  bool Exporting = false;           // an export runs: no second one, no other database
  // The window's place and size when not maximised; Width 0: not known, the window's own.
  int WindowLeft = 0;
  int WindowTop = 0;
  int WindowWidth = 0;
  int WindowHeight = 0;
  bool WindowMaximized = false;
};

// What the forms list tells of one form: its live and deleted records, or why
// it cannot be exported.
struct TFormCheck {
  long long Live = -1;  // -1: the data file cannot be read
  long long Deleted = -1;
  std::string Problem;    // why the form cannot be exported whole; empty when it can
  std::string Shortfall;  // the data file ends before the dictionary's count
};

// Reads the definition of `form` and its data file's status bytes (without
// `count`, only opens and measures the data file) as the console's --list
// does. Nothing passes out: problems are kept as texts.
TFormCheck CheckForm(TFormRec& form, bool count = true);

// The counts or the problem of an entry, as the list shows them after its
// name: "  (6 records, 1 deleted)", "  (cannot be exported: ...)".
std::string EntryNote(const TListEntry& entry);

// What the preview says under its grid: `shown` rows of `total` (-1: not
// known); `atEnd` when no record is left to read; `limit` the most it shows.
std::string PreviewCountText(long long shown, long long total, bool atEnd, long long limit);

// The delimiters offered beside the delimiter box.
struct TCommonDelimiter {
  const char* Label;
  char Delimiter;
};
inline constexpr TCommonDelimiter kCommonDelimiters[] = {
    {"Comma ( , )", ','}, {"Semicolon ( ; )", ';'}, {"Tab", '\t'}, {"Pipe ( | )", '|'}};
// The index in kCommonDelimiters of the delimiter the box's text gives
// (a comma when empty), or -1 for another character.
int CommonDelimiterIndex(const std::string& delimiterText);

// The two results of the database selection dialog.
struct TDatabaseChoice {
  std::string DatabaseFolder;
  std::string ChosenDictionary;  // empty when nothing was chosen
};

// The folders the window works with.
struct TDesktopPlaces {
  std::string ProgramFolder;    // with a final separator: the folder "7/", and a portable settings file
  std::string ConfigFolder;     // with a final separator: the user's configuration folder; empty: the program's
  std::string DocumentsFolder;  // the first destination
};

class MainWindowLogic {
 public:
  explicit MainWindowLogic(TDesktopPlaces places);
  ~MainWindowLogic();
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  UiHooks Hooks;
  // Shows the database selection dialog modally, started at the given folder.
  std::function<TDatabaseChoice(const std::string& startFolder)> ChooseDatabase;
  // Shows the summary of a finished export.
  std::function<void(const TExportSummary& summary)> ShowSummary;

  // Creation: the database object and the settings file.
  void Create(TMainState& s);
  // "Find Database": the dialog, started at `startFolder` (SourcePath when
  // empty), then the chosen database. Nothing chosen (Cancel, Esc) changes
  // nothing but SourcePath: the window stays open, with or without a database.
  void FindDatabase(TMainState& s, const std::string& startFolder = std::string());
  // Opens the dictionary `dictionary` in `folder` and lists its forms.
  void OpenDatabase(TMainState& s, const std::string& folder, const std::string& dictionary);
  // "Select All" after its box was toggled.
  void SelectAll(TMainState& s);
  // "Export Data", first half: checks the choices and the destination and
  // gathers the ticked forms; says why and gives nothing when there is
  // nothing to export. The job may then run on another thread, while the
  // window leaves the database alone (Exporting is set).
  std::optional<TExportJob> StartExport(TMainState& s);
  // Second half: shows the summary of the run's outcomes; the window is free again.
  void FinishExport(TMainState& s, const TExportJob& job, const std::vector<TFormOutcome>& outcomes);
  // "Export Data" whole, on the calling thread.
  void ExportData(TMainState& s);
  // "..." beside the destination.
  void PickDestination(TMainState& s);
  // Closing: releases the database and writes the settings file; a file that
  // cannot be written is ignored.
  void Close(TMainState& s);

  // The rows an export of list entry `index` writes with the current Live
  // and Deleted choice, by the entry's counts; -1 when they are not known.
  static long long SelectedRows(const TMainState& s, int index);

  // The preview of list entry `index` with the current choices: the same
  // table entry and options an export would use. None while an export runs,
  // without a database, or for an index outside the list; an error of the
  // definition readers passes out.
  std::unique_ptr<TFormPreview> MakePreview(const TMainState& s, int index);

  // The options of one export as the controls set them.
  ExportOptions Options(const TMainState& s) const;
  // The table entry of a list entry: the form name, without the marker blank
  // of a system form, with the record selection of Live and Deleted.
  static std::string TableEntry(const TMainState& s, const std::string& entryText);
  // The table entry as ExportForm and the preview are given it: TableEntry,
  // with the form name converted to UTF-8 when the options convert names
  // (an encoding or an SQL format), since the export then matches converted names.
  std::string ExportEntry(const TMainState& s, const std::string& entryText) const;

  TDEInfoRec* Database() const { return db_.get(); }
  // A dictionary has been read since the window was created.
  bool DatabaseOpen() const { return db_ && hasDatabase_; }
  // The settings file: beside the program when one is there already (a
  // portable copy), otherwise in the user's configuration folder.
  const std::string& SettingsPath() const { return settingsPath_; }

 private:
  TDesktopPlaces places_;
  std::string settingsPath_;
  std::unique_ptr<TDEInfoRec> db_;
  bool hasDatabase_ = false;  // a dictionary has been read since the window was created
};

// Inserts `entry` after every entry whose text sorts before or equal to it,
// comparing without regard to letter case.
void InsertSorted(std::vector<TListEntry>& entries, TListEntry entry);
