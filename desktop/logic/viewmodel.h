// What the main window shows and decides, whatever draws it: the captions,
// tooltips and list items of its controls (one table), the enabled state of
// every control, the progress text, the texts of the preview and the forms
// list, where the window goes on the screen, and the close protocol. The Qt
// and the Win32 window only draw this and pass events back; a new control is
// a row of kControls and a case of ControlEnabled.
#pragma once

#include <string>
#include <vector>

#include "desktop/logic/exportjob.h"
#include "desktop/logic/mainstate.h"

// The program's name, the title of its message boxes.
inline constexpr const char* kProgramName = "Veldrune 2009";
// The empty window's hint, where the preview will be.
inline constexpr const char* kEmptyWindowHint =
    "Open a DataEase database with Find Database (Ctrl+O), or drop its folder on this window. Then tick the "
    "forms to export and press Export Data.";
// Beside the date choices of the Windows window: DataEase for Windows wrote
// its day-count dates by the regional settings.
inline constexpr const char* kRegionalDatesNote =
    "Day-count dates follow Windows' regional short date format; tick ISO dates for yyyy-mm-dd.";

// Every control of the main window, in the order of the layout (and of Tab):
// the output choices that grey out others first, then the dates, the text
// choices, the buttons, the strip of destination and export, the lists.
enum class TControl {
  Format,
  CodePage,
  Encoding,
  Rfc4180,
  IsoDates,
  DeletedColumn,
  DateGroup,
  DateBritish,
  DateAmerican,
  DateMetric,
  NullGroup,
  NullZero,
  NullBlank,
  TextQualifier,
  Delimiter,
  DelimiterCombo,
  FindDatabase,
  About,
  Quit,
  Destination,
  PickDestination,
  FileType,
  SelectAll,
  Live,
  Deleted,
  Export,
  CancelExport,
  Forms,
  Preview,
  Count
};

// One control: its name (the Qt object name), caption with its '&' mnemonic
// (empty for a box without one), and tooltip.
struct TControlText {
  TControl Id;
  const char* Name;
  const char* Caption;
  const char* Tip;
};
// The row of `id`.
const TControlText& ControlText(TControl id);
// The captions of the labels in front of the boxes without one of their own,
// with their mnemonics: Delimiter, Format, Code page, Encoding, Destination, File type.
const char* LabelCaption(TControl id);
// Every control with a mnemonic, captions and labels together, for a check
// that no two share a letter.
std::vector<std::string> Mnemonics();

// The items of a list box of choices: DelimiterCombo, Encoding, Format (the
// code pages are numbers, from KnownCodePages()).
const std::vector<std::string>& ComboItems(TControl id);

// The keyboard order of the controls that take the focus: the layout's, from
// the top left, row by row.
const std::vector<TControl>& TabOrder();

// Whether `id` can be used now: nothing that an export reads while it runs;
// the choices of delimited text only with that format; Cancel only while an export runs.
bool ControlEnabled(const TMainState& s, TControl id);

// The line over the progress bars: "Starting the export" before the first
// report, then "Form 2 of 3: Kunden, 1,000 of 5,000 records read".
std::string ProgressText(const TExportProgress* progress);
// A progress bar's position in thousandths.
int Permille(long long done, long long total);
int RunPermille(const TExportProgress& p);

// A text stored in the database (a form's or the database's name, a preview
// value in the stored bytes) as the screen shows it: read in `codePage`, in UTF-8.
std::string StoredForScreen(const std::string& stored, int codePage);
// A preview cell or heading as the screen shows it: the export's bytes read
// through the chosen code page when the output keeps the stored bytes; UTF-8
// output as it is.
std::string PreviewForScreen(const std::string& value, const ExportOptions& options, int codePage);

// A forms list entry as the screen shows it: its name read in `codePage`, then its note.
std::string EntryLabel(const TListEntry& entry, int codePage);
// Its tooltip: the whole label when there is a note that the list may cut
// off, empty without one.
std::string EntryTip(const TListEntry& entry, int codePage);

// What the preview's note says: why it is empty, or how its values differ
// from the file's; the hint of the empty window when no database is open.
std::string PreviewNote(const TMainState& s, bool databaseOpen, const std::string& problem, bool sqlValues);

// Where the window goes: the remembered place pulled onto the work area that
// holds most of it (the first when none does), its size no larger than that area.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect& o) const = default;
};
TRect PlaceOnScreen(const TRect& remembered, const std::vector<TRect>& workAreas);

// The close protocol of the window while an export may run. Closing with no
// export closes; with one the window asks first, once; the question is
// withdrawn when the export ends before the answer, and the summary follows it.
class TCloseProtocol {
 public:
  enum class TRequest { Close, Ask, Ignore };
  enum class TAnswer { Stay, StopAndClose, ShowSummary };

  // The user asks to close the window; `running`: an export runs.
  TRequest CloseRequested(bool running);
  // The export ended. True: the question is open and must be withdrawn; the
  // summary waits for Answered.
  bool ExportEnded();
  // The question was answered (a withdrawn one counts as No).
  TAnswer Answered(bool yes);
  bool QuestionOpen() const { return questionOpen_; }

 private:
  bool questionOpen_ = false;
  bool endedMeanwhile_ = false;
};
