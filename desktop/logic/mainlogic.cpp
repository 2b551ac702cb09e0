// Handlers of the main window.
#include "desktop/logic/mainlogic.h"

#include <atomic>
#include <iterator>
#include <utility>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "desktop/logic/desktopsettings.h"
#include "common/environment.h"
#include "common/errors.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"
#include "export/inspect/formpreview.h"
#include "export/formats/makewriter.h"
#include "common/genutils.h"
#include "common/inifile.h"
#include "common/platform.h"
#include "delib/recordcount.h"
#include "delib/settings.h"
#include "desktop/logic/viewmodel.h"

namespace {

// The folder part of a file path, with its final separator.
std::string FolderOf(const std::string& path) {
  // For "folder/settings.ini", with PathDelim as the separator, this gives "folder/"; a path with
  // no separator gives an empty string.
  const size_t last = path.rfind(PathDelim);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// 1 gives "1 record"; 1000 gives "1,000 records".
std::string RecordsText(long long n) { return GroupedCount(n) + (n == 1 ? " record" : " records"); }

}  // namespace

TFormCheck CheckForm(TFormRec& form, bool count) {
  TFormCheck check;
  try {
    // The definition problem is found first, and a data file error below is recorded only when
    // there is none, so the first reason stands.
    const std::string definition = DefinitionPath(form);  // raises for a system form without DEPath
    if (ChooseDefinitionReader(form) == TDefinitionReader::None)
      check.Problem = "no definition reader applies to its dictionary's version";
    else if (form.GetFields() == nullptr || form.FieldCount() == 0)
      check.Problem = "its definition holds no fields";
  } catch (const std::exception& e) {
    check.Problem = "its definition cannot be read: " + ProblemText(e);
  }
  // A negative record count from the dictionary counts as 0 expected slots.
  const long long slots = form.RecordCount > 0 ? form.RecordCount : 0;
  try {
    long long live = 0;
    long long deleted = 0;
    // Live and Deleted are set only when counting succeeds; a false result means the file holds
    // fewer records than the slots.
    const bool whole = CountRecords(form.FormFolder() + form.FileName, form.RecordLength, slots, count, live, deleted);
    check.Live = live;
    check.Deleted = deleted;
    // With live 90, deleted 5 and slots 100 the text reads "the data file ends after 95 records of
    // the 100 the dictionary gives".
    if (!whole)
      check.Shortfall = "the data file ends after " + RecordsText(live + deleted) + " of the " +
                        GroupedCount(slots) + " the dictionary gives";
  } catch (const std::exception& e) {
    if (check.Problem.empty()) check.Problem = "its data file cannot be read: " + ProblemText(e);
  }
  return check;
}

std::string PreviewCountText(long long shown, long long total, bool atEnd, long long limit) {
  // At the end of the data the shown count is the total, whatever total was passed.
  if (atEnd) total = shown;
  // A negative total means the count is not known.
  if (total < 0) return "Showing " + RecordsText(shown) + "; more follow.";
  if (shown >= total) {
    if (total == 0) return "No record to show.";
    return total == 1 ? "Showing the only record." : "Showing all " + RecordsText(total) + ".";
  }
  std::string text = "Showing " + GroupedCount(shown) + " of " + RecordsText(total);
  // With shown 100, total 500 and limit 100 the text says the preview stops at 100; with shown 50
  // it invites scrolling instead.
  if (shown >= limit) return text + ": the preview stops at " + GroupedCount(limit) + "; the export writes them all.";
  return text + "; scroll down for more.";
}

void InsertSorted(std::vector<TListEntry>& entries, TListEntry entry) {
  auto at = entries.begin();
  while (at != entries.end() && CompareFormNames(at->Text, entry.Text) <= 0) ++at;
  // The loop stops past every entry that compares equal or lower, so entries with equal names keep
  // the order they arrived in.
  entries.insert(at, std::move(entry));
}

MainWindowLogic::MainWindowLogic(TDesktopPlaces places) : places_(std::move(places)) {
  const std::string portable = places_.ProgramFolder + kSettingsFile;
  // A settings file beside the program wins when present, and is also used when there is no config
  // folder.
  if (places_.ConfigFolder.empty() || plat::FileExists(portable))
    settingsPath_ = portable;
  else
    settingsPath_ = places_.ConfigFolder + kSettingsFile;
}

MainWindowLogic::~MainWindowLogic() = default;

void MainWindowLogic::Create(TMainState& s) {
  db_ = std::make_unique<TDEInfoRec>();
  s.DirectoryText = places_.DocumentsFolder;
  // The dialog first looks in the user's documents (or home) folder.
  s.SourcePath = places_.DocumentsFolder.empty() ? std::string(kDefaultSource) : places_.DocumentsFolder;
  // Tested before the file is read, so a first start is known even if the read creates nothing.
  s.FirstStart = !plat::FileExists(settingsPath_);
  const TIniFile ini(settingsPath_);
  ReadChoices(ini, s);
  // Set after ReadChoices so the folder picker starts from the directory the read choices leave.
  s.PickerBase = s.DirectoryText;
  s.Caption = kDesignCaption;
}

void MainWindowLogic::FindDatabase(TMainState& s, const std::string& startFolder) {
  if (!ChooseDatabase || s.Exporting) return;
  const TDatabaseChoice choice = ChooseDatabase(startFolder.empty() ? s.SourcePath : startFolder);
  s.SourcePath = choice.DatabaseFolder;
  // SourcePath was already updated, so a later search starts where the user left the dialog.
  if (choice.ChosenDictionary.empty()) return;  // the window carries on as it was
  OpenDatabase(s, choice.DatabaseFolder, choice.ChosenDictionary);
}

void MainWindowLogic::OpenDatabase(TMainState& s, const std::string& folder,
                                   const std::string& dictionary) {
  if (s.Exporting) return;
  if (!db_) db_ = std::make_unique<TDEInfoRec>();
  // The caption names the database being opened while it loads and goes back to the old one if
  // loading throws; the list is cleared only after a successful load.
  const std::string previousCaption = s.Caption;
  s.Caption = folder + dictionary;
  try {
    if (!plat::IsFolder(folder)) throw EDELibError(kFolderGone + folder);
    db_->SetDatabasePath(folder);
    db_->SetDictionaryFile(dictionary);
    db_->Reload();  // an unreadable dictionary leaves the previous list in place
  } catch (...) {
    // The title keeps naming what the window shows.
    s.Caption = previousCaption;
    throw;
  }
  // Set only after a successful load, so a failed first open still leaves MakePreview and
  // StartExport refusing.
  hasDatabase_ = true;

  // Version 4x takes its system forms' folder from the "depath" environment variable, version 7
  // from a "7" folder in the program folder, any other version gets none.
  switch (db_->Version()) {
    case kVersion4x:
      db_->SetDEPath(plat::GetEnv("depath"));
      break;
    case kVersion7:
      db_->SetDEPath(places_.ProgramFolder + "7" + PathDelim);
      break;
    default:
      db_->SetDEPath("");
      break;
  }

  // The code page the database's version suggests; the user may change it.
  s.CodePage = DefaultCodePage(db_->Version());

  s.Entries.clear();
  for (TFormRec* form = db_->FirstForm(); form != nullptr; form = form->Next) {
    if (UpperAZ(form->Name) == "USERS") continue;
    // Without a DEPath, DefinitionPath raises for a system form, so such forms are left off the
    // list.
    if (form->SystemForm && db_->DEPath().empty()) continue;
    // A leading space marks a system form; TableEntry, StartExport and the summary names strip it
    // again.
    TListEntry entry{form->SystemForm ? " " + form->Name : form->Name, false, form->RecordCount};
    // The counts and any problem, read as the console's --list reads them.
    TFormCheck check = CheckForm(*form);
    entry.Live = check.Live;
    entry.Deleted = check.Deleted;
    entry.Problem = std::move(check.Problem);
    entry.Shortfall = std::move(check.Shortfall);
    InsertSorted(s.Entries, std::move(entry));
  }
  s.SelectAll = false;  // no entry of the new list is ticked
  s.FocusList = true;
  s.Caption = "DataEase Data Extraction: " + StoredForScreen(db_->DatabaseName(), s.CodePage);
}

void MainWindowLogic::SelectAll(TMainState& s) {
  if (!db_ || s.Exporting) return;
  for (TListEntry& entry : s.Entries) {
    if (!entry.Problem.empty()) continue;  // a form that cannot be exported is never ticked for the user
    const TFormRec* form = db_->FindForm(entry.Text);
    // Entries whose form is missing or has a nonzero DefinitionKind keep their tick as it was; the
    // others all take the SelectAll state.
    if (form != nullptr && form->DefinitionKind == 0) entry.Checked = s.SelectAll;
  }
}

ExportOptions MainWindowLogic::Options(const TMainState& s) const {
  static constexpr char kDateLetters[] = {'B', 'A', 'M'};
  ExportOptions o;
  o.OutputFolder = AddBackslash(s.DirectoryText);
  o.FileType = s.FileType;
  o.StoredDateOrder = db_ ? DateOrder(*db_) : 'B';
  // Each index outside its table falls back to the first choice: date index 1 gives 'A', 5 gives
  // 'B'.
  o.OutputDates = (s.DateIndex >= 0 && s.DateIndex < 3) ? kDateLetters[s.DateIndex] : 'B';
  o.Delimiter = FirstCharOr(s.DelimiterText, ',');
  o.TextQualifier = s.TextQualifier ? std::string(1, '"') : std::string();
  o.NullNumber = s.NullIndex == 1 ? TNullNumber::Blank : TNullNumber::Zero;
  // An unknown code page is passed on as 0.
  o.CodePage = IsKnownCodePage(s.CodePage) ? s.CodePage : 0;
  static constexpr TEncoding kEncodings[] = {TEncoding::Stored, TEncoding::Utf8, TEncoding::Utf8Bom};
  o.Encoding = (s.EncodingIndex >= 0 && s.EncodingIndex < 3) ? kEncodings[s.EncodingIndex] : TEncoding::Stored;
  o.Quoting = s.Rfc4180 ? TQuoting::Rfc4180 : TQuoting::Original;
  o.IsoDates = s.IsoDates;
  o.DeletedColumn = s.DeletedColumn;
  static constexpr TOutputFormat kFormats[] = {TOutputFormat::Csv, TOutputFormat::SQLite, TOutputFormat::PostgreSQL,
                                               TOutputFormat::Xlsx};
  o.Format = (s.FormatIndex >= 0 && s.FormatIndex < 4) ? kFormats[s.FormatIndex] : TOutputFormat::Csv;
  // The SQL outputs hold UTF-8, as the console's Format key has it.
  if (o.Format != TOutputFormat::Csv && o.Encoding == TEncoding::Stored) o.Encoding = TEncoding::Utf8;
  return o;
}

std::string MainWindowLogic::TableEntry(const TMainState& s, const std::string& entryText) {
  std::string name = entryText;
  if (!name.empty() && name.front() == ' ') name.erase(0, 1);  // marker of a system form
  // For "Staff", live and deleted gives "Staff=A", deleted only "Staff=D", live only or neither
  // plain "Staff".
  if (s.Live && s.Deleted) return name + "=A";
  if (s.Deleted) return name + "=D";
  return name;
}

std::string MainWindowLogic::ExportEntry(const TMainState& s, const std::string& entryText) const {
  const std::string entry = TableEntry(s, entryText);
  const ExportOptions o = Options(s);
  if (o.Encoding == TEncoding::Stored) return entry;
  const int codePage = EffectiveCodePage(o.CodePage, db_ ? db_->Version() : 0);
  const size_t eq = entry.find('=');
  if (eq == std::string::npos) return StoredTextToUtf8(entry, codePage);
  // Only the name before '=' is converted from the stored code page; the "=A" or "=D" suffix is
  // ASCII and kept as it is.
  return StoredTextToUtf8(std::string_view(entry).substr(0, eq), codePage) + entry.substr(eq);
}

long long MainWindowLogic::SelectedRows(const TMainState& s, int index) {
  if (index < 0 || static_cast<size_t>(index) >= s.Entries.size()) return -1;
  const TListEntry& e = s.Entries[static_cast<size_t>(index)];
  // A negative count means it could not be read, and the whole answer is then -1.
  if (e.Live < 0 || e.Deleted < 0) return -1;
  // With live 10 and deleted 3, both ticked give 13 and deleted alone gives 3.
  return (s.Live ? e.Live : 0) + (s.Deleted ? e.Deleted : 0);
}

std::unique_ptr<TFormPreview> MainWindowLogic::MakePreview(const TMainState& s, int index) {
  // No preview while an export runs, before a database is open or for an index outside the list.
  if (s.Exporting || !db_ || !hasDatabase_ || index < 0 || static_cast<size_t>(index) >= s.Entries.size())
    return nullptr;
  return std::make_unique<TFormPreview>(ExportEntry(s, s.Entries[static_cast<size_t>(index)].Text), *db_, Options(s));
}

std::optional<TExportJob> MainWindowLogic::StartExport(TMainState& s) {
  auto refuse = [this](const std::string& why) {
    if (Hooks.ShowError) Hooks.ShowError(why);
    return std::nullopt;
  };
  if (s.Exporting) return std::nullopt;
  if (!db_ || !hasDatabase_) {
    if (Hooks.ShowInfo) Hooks.ShowInfo(kNoDatabase);
    return std::nullopt;
  }
  // Options are checked before the forms, so a bad delimiter is reported even when nothing is
  // ticked.
  if (!s.Live && !s.Deleted) return refuse(kNoRecordsChosen);
  // A delimiter that would break the quoting, the lines or the UTF-8, as the console refuses it.
  switch (CheckOptions(Options(s))) {
    case TOptionProblem::DelimiterBreaksQuoting: return refuse(kDelimiterBreaksQuoting);
    case TOptionProblem::DelimiterNotAscii: return refuse(kDelimiterNotAscii);
    case TOptionProblem::None: break;
  }
  std::vector<TJobForm> forms;
  std::string unexportable;  // the ticked forms that cannot be exported whole, with their reasons
  for (const TListEntry& entry : s.Entries) {
    if (!entry.Checked) continue;
    if (!entry.Problem.empty()) {
      std::string name = StoredForScreen(entry.Text, s.CodePage);
      if (!name.empty() && name.front() == ' ') name.erase(0, 1);  // marker of a system form
      unexportable += "\n" + name + ": " + entry.Problem;
      continue;
    }
    const TFormRec* form = db_ ? db_->FindForm(TableName(TableEntry(s, entry.Text))) : nullptr;
    std::string shown = StoredForScreen(entry.Text, s.CodePage);
    if (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);  // marker of a system form
    forms.push_back(TJobForm{shown, ExportEntry(s, entry.Text), form && form->RecordCount > 0 ? form->RecordCount : 0});
  }
  // One ticked form with a problem refuses the whole run, listing each such form with its reason.
  if (!unexportable.empty()) return refuse(kCannotExportTicked + unexportable);
  if (forms.empty()) {
    if (Hooks.ShowInfo) Hooks.ShowInfo(kNothingTicked);
    return std::nullopt;
  }
  if (!plat::IsFolder(db_->DatabasePath())) return refuse(kFolderGone + db_->DatabasePath());
  // A typed destination is checked before anything is written; a missing one
  // is made when the user says so.
  if (s.DirectoryText.empty()) return refuse(kNoDestination);
  if (!plat::IsFolder(s.DirectoryText)) {
    if (plat::FileExists(s.DirectoryText)) return refuse("The destination " + s.DirectoryText + " is not a folder.");
    const std::string missing = "The destination folder " + s.DirectoryText + " does not exist.";
    // A declined question (or no way to ask) ends quietly, with no error shown.
    if (!Hooks.Ask || !Hooks.Ask(missing + " Create it?")) return std::nullopt;
    try {
      plat::ForceFolders(AddBackslash(s.DirectoryText));
    } catch (const std::exception& e) {
      return refuse("The destination folder " + s.DirectoryText + " cannot be created: " + ProblemText(e));
    }
    // Checked again because ForceFolders returning does not prove the folder is there.
    if (!plat::IsFolder(s.DirectoryText)) return refuse(missing);
  }
  // Set only once every check has passed; FinishExport or ExportData's error path must clear it.
  s.Exporting = true;
  return TExportJob(*db_, Options(s), std::move(forms));
}

void MainWindowLogic::FinishExport(TMainState& s, const TExportJob& job, const std::vector<TFormOutcome>& outcomes) {
  // Cleared before the summary is shown, so the window is usable again behind it.
  s.Exporting = false;
  // A refused output is told once, by its line in the summary.
  if (ShowSummary) ShowSummary(Summarize(outcomes, job.Options().OutputFolder, job.RunOutput()));
}

void MainWindowLogic::ExportData(TMainState& s) {
  std::optional<TExportJob> job = StartExport(s);
  if (!job) return;
  const std::atomic<bool> never{false};
  std::vector<TFormOutcome> outcomes;
  try {
    // Runs on the calling thread with no progress and a cancel flag that is never set, so every
    // form is tried.
    outcomes = job->Run(nullptr, never);
  } catch (...) {
    // Cleared so that an error leaving Run does not leave the window stuck in the exporting state.
    s.Exporting = false;
    throw;
  }
  FinishExport(s, *job, outcomes);
}

void MainWindowLogic::PickDestination(TMainState& s) {
  if (!Hooks.AskFolder || s.Exporting) return;
  const std::optional<std::string> picked = Hooks.AskFolder(s.PickerBase);
  if (!picked) return;
  s.DirectoryText = *picked;
  // The next pick starts from the folder just chosen.
  s.PickerBase = *picked;
}

void MainWindowLogic::Close(TMainState& s) {
  // The database is released before the settings are written, whether or not the write succeeds.
  db_.reset();
  try {
    // Makes the settings folder first, since a config folder may not exist yet on a first run.
    plat::ForceFolders(FolderOf(settingsPath_));
    TIniFile ini(settingsPath_);
    WriteChoices(ini, s);
    ini.UpdateFile();
  } catch (const std::exception&) {
    // A settings file that cannot be written (a read-only folder) is not
    // worth keeping the window open for.
  }
}
