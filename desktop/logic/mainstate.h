// The plain state of the main window: the texts and ticks of its controls,
// the entries of its forms list, and the fixed texts it shows. The window's
// logic, its settings and its view model all read it; it reads none of them.
#pragma once

#include <string>
#include <vector>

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

// The counts or the problem of an entry, as the list shows them after its
// name: "  (6 records, 1 deleted)", "  (cannot be exported: ...)".
std::string EntryNote(const TListEntry& entry);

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

