// The main window's view model.
#include "desktop/logic/viewmodel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "common/codepage.h"

namespace {

using C = TControl;

// ControlText indexes this table by the TControl value, so the rows must stay in the enum's order.
constexpr TControlText kControls[] = {
    {C::Format, "FormatCombo", "",
     "What the export writes: a delimited text file per form, or one SQLite database or PostgreSQL script (named "
     "after the database) holding a table per form, or one Excel workbook holding a sheet per form"},
    {C::CodePage, "CodePageCombo", "",
     "The code page the database's text is stored in: 437 (or 850, 865...) for DataEase for DOS, 1252 for DataEase "
     "for Windows; names and values are shown through it, and it is used when the output is converted to UTF-8"},
    {C::Encoding, "EncodingCombo", "",
     "How text is written: the stored bytes as they are, or converted from the code page to UTF-8 (with a byte "
     "order mark for spreadsheets that need it)"},
    {C::Rfc4180, "Rfc4180CheckBox", "RFC &4180 quoting",
     "Double every quote inside a value and quote any value holding the delimiter, a quote or a line break; lines "
     "end in CR LF"},
    {C::IsoDates, "IsoDatesCheckBox", "&ISO dates (yyyy-mm-dd)",
     "Write every date as yyyy-mm-dd, whatever the Output Dates choice"},
    {C::DeletedColumn, "DeletedColumnCheckBox", "Deleted col&umn",
     "With Deleted ticked, a last column _deleted: 1 for a deleted record, 0 for a live one"},
    {C::DateGroup, "DateRadioGroup", "Output Dates", "The order of day, month and year in written dates"},
    {C::DateBritish, "DateBritish", "&British Dates (dd/mm/yyyy)", ""},
    {C::DateAmerican, "DateAmerican", "A&merican Dates (mm/dd/yyyy)", ""},
    {C::DateMetric, "DateMetric", "Met&ric Dates (yyyy/mm/dd)", ""},
    {C::NullGroup, "NumericNullRadioGroup", "Numeric Null Values", "How a number field that holds no value is written"},
    {C::NullZero, "NullZero", "&Zero", ""},
    {C::NullBlank, "NullBlank", "Blan&k", ""},
    {C::TextQualifier, "FieldNameCheckBox", "Te&xt Qualifier",
     "Put the field names of the heading line in double quotes"},
    {C::Delimiter, "DelimiterEdit", "", "The character between two columns; a comma when empty"},
    {C::DelimiterCombo, "DelimiterCombo", "",
     "Common delimiters: choosing one puts it into the delimiter box (Tab among them)"},
    {C::FindDatabase, "Button1", "&Find Database", "Choose a DataEase database (Alt+F, Ctrl+O)"},
    {C::About, "AboutButton", "&About", "What this program does (F1)"},
    {C::Quit, "Button2", "&Quit", "Close the program (Ctrl+Q)"},
    {C::Destination, "DirectoryEdit", "", "The folder that receives the output files; type, paste or pick it"},
    {C::PickDestination, "Button4", "...", "Pick the destination folder"},
    {C::FileType, "Edit1", "", "The extension of the output files"},
    {C::SelectAll, "CheckBox1", "&Select All", "Tick or untick every form of the list"},
    {C::Live, "LiveCheckBox", "Li&ve", "Export the live records"},
    {C::Deleted, "DeletedCheckBox", "Dele&ted", "Export the deleted records"},
    {C::Export, "Button3", "&Export Data", "Export every ticked form (Alt+E, Ctrl+E)"},
    {C::CancelExport, "CancelExportButton", "&Cancel Export", "Stop the export after the current block of records (Esc)"},
    {C::Forms, "ListBox1", "",
     "The forms of the database, with their record counts: tick the ones to export; the selected one is previewed"},
    {C::Preview, "PreviewView", "", ""},
};
// This catches a row missing or added after the enum changes. It does not catch a row out of
// order.
static_assert(std::size(kControls) == static_cast<size_t>(TControl::Count));

struct TLabel {
  TControl Id;
  const char* Caption;
};
// Labels for the boxes without a caption of their own. LabelCaption searches them one by one.
constexpr TLabel kLabels[] = {
    {C::Format, "F&ormat"},       {C::CodePage, "Code &page"},       {C::Encoding, "E&ncoding"},
    {C::Delimiter, "De&limiter"}, {C::Destination, "&Destination"}, {C::FileType, "File t&ype:"},
};

// Cancel, Quit, About and the preview stay usable during an export. ControlEnabled settles
// CancelExport before this is asked.
bool InLockedWhileExporting(TControl id) { return id != C::CancelExport && id != C::Quit && id != C::About && id != C::Preview; }

// These are the choices that only delimited text uses. ControlEnabled greys them for any other
// format.
bool IsTextChoice(TControl id) {
  switch (id) {
    case C::DateGroup:
    case C::DateBritish:
    case C::DateAmerican:
    case C::DateMetric:
    case C::TextQualifier:
    case C::Delimiter:
    case C::DelimiterCombo:
    case C::NullGroup:
    case C::NullZero:
    case C::NullBlank:
    case C::FileType:
    case C::Encoding:
    case C::Rfc4180:
    case C::IsoDates:
    case C::DeletedColumn:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The index is not checked, so `id` must be a real control, never Count.
const TControlText& ControlText(TControl id) { return kControls[static_cast<size_t>(id)]; }

const char* LabelCaption(TControl id) {
  for (const TLabel& l : kLabels)
    if (l.Id == id) return l.Caption;
  // Controls without a label, such as Forms, get an empty caption.
  return "";
}

// Duplicates are kept, so a test can find two controls sharing a letter.
std::vector<std::string> Mnemonics() {
  std::vector<std::string> keys;
  auto add = [&keys](const std::string& caption) {
    // The key is the character after the first '&', upper-cased: "Li&ve" gives "V" and "RFC &4180
    // quoting" gives "4". A caption without '&', or ending in one, adds nothing.
    const size_t amp = caption.find('&');
    if (amp != std::string::npos && amp + 1 < caption.size())
      keys.emplace_back(1, static_cast<char>(std::toupper(static_cast<unsigned char>(caption[amp + 1]))));
  };
  for (const TControlText& c : kControls) add(c.Caption);
  for (const TLabel& l : kLabels) add(l.Caption);
  return keys;
}

const std::vector<std::string>& ComboItems(TControl id) {
  // This is built once from kCommonDelimiters. Item i is therefore the delimiter that
  // CommonDelimiterIndex reports as i.
  static const std::vector<std::string> delimiters = [] {
    std::vector<std::string> items;
    for (const TCommonDelimiter& d : kCommonDelimiters) items.emplace_back(d.Label);
    return items;
  }();
  // The item order is the index order of EncodingIndex and FormatIndex. Format item 3, the Excel
  // workbook, is the one PreviewNote tests for.
  static const std::vector<std::string> encodings = {"Stored bytes", "UTF-8", "UTF-8 with BOM"};
  static const std::vector<std::string> formats = {"Delimited text", "SQLite database", "PostgreSQL script",
                                                   "Excel workbook"};
  // Other controls get this empty list. Every list is static because it is returned by reference.
  static const std::vector<std::string> none;
  switch (id) {
    case C::DelimiterCombo:
      return delimiters;
    case C::Encoding:
      return encodings;
    case C::Format:
      return formats;
    default:
      return none;
  }
}

const std::vector<TControl>& TabOrder() {
  // This is built on the first call, in the row order of kControls.
  static const std::vector<TControl> order = [] {
    std::vector<TControl> o;
    for (const TControlText& c : kControls) {
      // The option buttons are reached through their group, one stop each group.
      if (c.Id == C::DateAmerican || c.Id == C::DateMetric || c.Id == C::NullBlank || c.Id == C::DateGroup ||
          c.Id == C::NullGroup)
        continue;
      o.push_back(c.Id);
    }
    return o;
  }();
  return order;
}

bool ControlEnabled(const TMainState& s, TControl id) {
  // The order matters. Cancel is decided first, then the export lock, then the format. With
  // FormatIndex 1 (SQLite) and no export, Delimiter is disabled.
  if (id == C::CancelExport) return s.Exporting;
  if (s.Exporting && InLockedWhileExporting(id)) return false;
  if (IsTextChoice(id)) return s.FormatIndex <= 0;
  return true;
}

std::string ProgressText(const TExportProgress* p) {
  // A FormCount of 0 is treated as no report yet. FormIndex counts from zero, so FormIndex 1 of 3
  // reads "Form 2 of 3".
  if (p == nullptr || p->FormCount == 0) return "Starting the export";
  return "Form " + std::to_string(p->FormIndex + 1) + " of " + std::to_string(p->FormCount) + ": " + p->FormName +
         ", " + GroupedCount(p->RecordsRead) + " of " + GroupedCount(p->RecordCount) + " records read";
}

int Permille(long long done, long long total) {
  // A negative done counts as 0, and the result is capped at 1000. For example, 250 of 1000 gives
  // 250, and 1500 of 1000 gives 1000. A total of zero or less gives 0.
  return total <= 0 ? 0 : static_cast<int>(std::min<long long>(1000, std::max<long long>(0, done) * 1000 / total));
}

int RunPermille(const TExportProgress& p) {
  // The run's record count is preferred. Without it, progress goes by forms begun: FormIndex 2 of
  // 4 gives 500. The max keeps a zero FormCount from dividing by zero.
  if (p.RunRecordCount > 0) return Permille(p.RunRecordsRead, p.RunRecordCount);
  return static_cast<int>(p.FormIndex * 1000 / std::max<size_t>(1, p.FormCount));
}

std::string StoredForScreen(const std::string& stored, int codePage) {
  // An unknown code page falls back to 437, so code page 0 reads the text as 437.
  return StoredTextToUtf8(stored, IsKnownCodePage(codePage) ? codePage : 437);
}

std::string PreviewForScreen(const std::string& value, const ExportOptions& options, int codePage) {
  // UTF-8 output is already screen text. Only stored bytes are read through the code page.
  if (options.Encoding != TEncoding::Stored) return value;
  return StoredForScreen(value, codePage);
}

std::string EntryLabel(const TListEntry& entry, int codePage) {
  return StoredForScreen(entry.Text, codePage) + EntryNote(entry);
}

std::string EntryTip(const TListEntry& entry, int codePage) {
  // Without a note there is no tip. Otherwise the tip is the label with any blanks at its start
  // removed.
  if (EntryNote(entry).empty()) return std::string();
  std::string tip = EntryLabel(entry, codePage);
  while (!tip.empty() && tip.front() == ' ') tip.erase(0, 1);
  return tip;
}

std::string PreviewNote(const TMainState& s, bool databaseOpen, const std::string& problem, bool sqlValues) {
  // The order is: the hint without a database, then the problem, then nothing for delimited
  // values, then the workbook's note for format 3 or the SQL note for the others.
  if (!databaseOpen) return kEmptyWindowHint;
  if (!problem.empty()) return problem;
  if (!sqlValues) return std::string();
  return s.FormatIndex == 3 ? kXlsxPreviewNote : kSqlPreviewNote;
}

TRect PlaceOnScreen(const TRect& remembered, const std::vector<TRect>& workAreas) {
  if (workAreas.empty()) return remembered;
  auto overlap = [&remembered](const TRect& a) {
    // The overlap is computed as long long because the product of two int sides can overflow int.
    // Edges that do not meet give 0.
    const long long w = std::min(remembered.Left + remembered.Width, a.Left + a.Width) - std::max(remembered.Left, a.Left);
    const long long h = std::min(remembered.Top + remembered.Height, a.Top + a.Height) - std::max(remembered.Top, a.Top);
    return w > 0 && h > 0 ? w * h : 0;
  };
  // The strict comparison keeps the earlier area on a tie. When nothing overlaps, the first area
  // is used.
  const TRect* area = &workAreas.front();
  long long best = 0;
  for (const TRect& a : workAreas) {
    if (overlap(a) > best) {
      best = overlap(a);
      area = &a;
    }
  }
  TRect r = remembered;
  // The size is cut to the area before the grip test, so an oversized window is judged at the size
  // it will have.
  r.Width = std::min(r.Width, area->Width);
  r.Height = std::min(r.Height, area->Height);
  // A place from which the title bar can be grabbed is kept; any other is
  // pulled onto the area, as far as is needed to show the window whole.
  constexpr int kGrip = 48;
  // The title bar can be reached when its top lies in the area with 48 pixels below it, and 48
  // pixels of width fall inside. On a 1920x1080 area at 0,0, Top 1050 fails and is pulled up to
  // 1080 minus the height.
  const bool reachable = r.Top >= area->Top && r.Top <= area->Top + area->Height - kGrip &&
                         r.Left + r.Width >= area->Left + kGrip && r.Left <= area->Left + area->Width - kGrip;
  if (reachable) return r;
  // Since Width and Height now fit the area, each clamp's upper bound is at least its lower bound.
  r.Left = std::clamp(r.Left, area->Left, area->Left + area->Width - r.Width);
  r.Top = std::clamp(r.Top, area->Top, area->Top + area->Height - r.Height);
  return r;
}

TCloseProtocol::TRequest TCloseProtocol::CloseRequested(bool running) {
  if (!running) return TRequest::Close;
  // A second close while the question is open is ignored, so only one question is ever asked.
  if (questionOpen_) return TRequest::Ignore;
  questionOpen_ = true;
  // This clears any end from an earlier question, so only an end during this one counts.
  endedMeanwhile_ = false;
  return TRequest::Ask;
}

bool TCloseProtocol::ExportEnded() {
  // With no question open there is nothing to withdraw, and false is returned.
  if (!questionOpen_) return false;
  endedMeanwhile_ = true;
  return true;
}

TCloseProtocol::TAnswer TCloseProtocol::Answered(bool yes) {
  questionOpen_ = false;
  // When the export ended during the question, the answer is discarded and the summary follows,
  // whether Yes or No was given.
  if (endedMeanwhile_) {
    endedMeanwhile_ = false;
    return TAnswer::ShowSummary;
  }
  return yes ? TAnswer::StopAndClose : TAnswer::Stay;
}
