// Handlers of the main window.
#include "mainlogic.h"

#include <memory>

#include <fstream>
#include <utility>

#include "catalog.h"
#include "environment.h"
#include "formoutput.h"
#include "outputguard.h"
#include "genutils.h"
#include "inifile.h"
#include "platform.h"
#include "settings.h"

namespace {

constexpr const char* kSection = "paths";
constexpr const char* kDestinationKey = "destination";
constexpr const char* kSourceKey = "source";

}  // namespace

void InsertSorted(std::vector<TListEntry>& entries, TListEntry entry) {
  auto at = entries.begin();
  while (at != entries.end() && CompareFormNames(at->Text, entry.Text) <= 0) ++at;
  entries.insert(at, std::move(entry));
}

// settingsPath_ is built from programPath_ in the same initializer list. This works only because
// programPath_ is declared before settingsPath_ in the class. programPath must end with a
// separator: "/opt/v/" gives "/opt/v/veldrune.ini".
MainWindowLogic::MainWindowLogic(std::string programPath)
    : programPath_(std::move(programPath)), settingsPath_(programPath_ + kSettingsFile) {}

MainWindowLogic::~MainWindowLogic() = default;

// Reads both paths from section "paths" of the settings file, falling back to "/" and "/tmp/". The
// folder picker then starts at the destination read here.
void MainWindowLogic::Create(TMainState& s) {
  db_ = std::make_unique<TDEInfoRec>();
  const TIniFile ini(settingsPath_);
  s.DirectoryText = ini.ReadString(kSection, kDestinationKey, kDefaultDestination);
  s.SourcePath = ini.ReadString(kSection, kSourceKey, kDefaultSource);
  s.PickerBase = s.DirectoryText;
  InitEnvironment(0);  // normally filled at start-up already: then this does nothing
  // The caption shown until a database is opened, when OpenDatabase replaces it.
  s.Caption = std::string(kDesignCaption) + " Build:" + Environment.BuildStamp;
}

void MainWindowLogic::FindDatabase(TMainState& s) {
  if (!ChooseDatabase) return;
  const TDatabaseChoice choice = ChooseDatabase(s.SourcePath);
  // The folder is kept even when nothing was chosen, so the next dialog starts where the user left
  // it.
  s.SourcePath = choice.DatabaseFolder;
  if (choice.ChosenDictionary.empty()) {
    s.CloseRequested = true;
    return;
  }
  OpenDatabase(s, choice.DatabaseFolder, choice.ChosenDictionary);
}

void MainWindowLogic::OpenDatabase(TMainState& s, const std::string& folder,
                                   const std::string& dictionary) {
  // db_ can be null here after Close has reset it.
  if (!db_) db_ = std::make_unique<TDEInfoRec>();
  // The path is the caption until the last line replaces it with the database name. If a later
  // step throws, the path stays as the caption.
  s.Caption = folder + dictionary;
  db_->SetDatabasePath(folder);
  db_->SetDictionaryFile(dictionary);
  db_->Reload();  // an unreadable dictionary leaves the previous list in place

  // The system forms' folder decides whether they are listed. It comes from the environment
  // variable "depath" for 4.x and from the program's "7" subfolder for version 7. Any other
  // version gets an empty path, which hides system forms below.
  switch (db_->Version()) {
    case kVersion4x:
      db_->SetDEPath(plat::GetEnv("depath"));
      break;
    case kVersion7:
      db_->SetDEPath(programPath_ + "7" + PathDelim);
      break;
    default:
      db_->SetDEPath("");
      break;
  }

  // The list is rebuilt from scratch, so earlier ticks are lost whenever a database is opened.
  s.Entries.clear();
  for (const TFormRec* form = db_->FirstForm(); form != nullptr; form = form->Next) {
    // The form named USERS, compared after UpperAZ, is never listed.
    if (UpperAZ(form->Name) == "USERS") continue;
    if (form->SystemForm) {
      if (db_->DEPath().empty()) continue;
      // A leading blank marks a system form in the list; TableEntry strips it again before export.
      InsertSorted(s.Entries, TListEntry{" " + form->Name, false});
    } else {
      InsertSorted(s.Entries, TListEntry{form->Name, false});
    }
  }
  s.FocusList = true;
  s.Caption = "DataEase Data Extraction: " + db_->DatabaseName();
}

// Only entries whose form FindForm resolves with DefinitionKind 0 take the Select All tick. All
// other entries keep their tick as it was.
void MainWindowLogic::SelectAll(TMainState& s) {
  if (!db_) return;
  for (TListEntry& entry : s.Entries) {
    const TFormRec* form = db_->FindForm(entry.Text);
    if (form != nullptr && form->DefinitionKind == 0) entry.Checked = s.SelectAll;
  }
}

ExportOptions MainWindowLogic::Options(const TMainState& s) const {
  // DateIndex 0, 1, 2 maps to 'B', 'A', 'M'. Any other index falls back to 'B', as does -1, which
  // a button group with nothing checked reports.
  static constexpr char kDateLetters[] = {'B', 'A', 'M'};
  ExportOptions o;
  o.OutputFolder = AddBackslash(s.DirectoryText);
  o.FileType = s.FileType;
  // The date order stored in the database, or 'B' when there is no database.
  o.StoredDateOrder = db_ ? DateOrder(*db_) : 'B';
  o.OutputDates = (s.DateIndex >= 0 && s.DateIndex < 3) ? kDateLetters[s.DateIndex] : 'B';
  o.Delimiter = FirstCharOr(s.DelimiterText, ',');
  // Ticked gives a one-character double quote; unticked gives an empty qualifier.
  o.TextQualifier = s.TextQualifier ? std::string(1, '"') : std::string();
  // Only NullIndex 1 gives Blank; 0, -1 or any other value gives Zero.
  o.NullNumber = s.NullIndex == 1 ? TNullNumber::Blank : TNullNumber::Zero;
  return o;
}

// Example: " ORDERS" with Live and Deleted both ticked gives "ORDERS=A", with only Deleted gives
// "ORDERS=D", and with only Live gives "ORDERS".
std::string MainWindowLogic::TableEntry(const TMainState& s, const std::string& entryText) {
  std::string name = entryText;
  if (!name.empty() && name.front() == ' ') name.erase(0, 1);  // marker of a system form
  if (s.Live && s.Deleted) return name + "=A";
  if (s.Deleted) return name + "=D";
  return name;
}

void MainWindowLogic::ExportData(TMainState& s) {
  // With neither box ticked nothing is exported and "Exports complete." is not shown.
  if (!s.Live && !s.Deleted) {
    if (Hooks.ShowError) Hooks.ShowError(kNoRecordsChosen);
    return;
  }
  // The exports' log lines are not shown by this window.
  std::ofstream log(plat::NullDevice(), std::ios::binary);
  // One guard is shared by every form of this run. Without a database it stays null and the loop
  // skips every entry anyway.
  std::unique_ptr<TOutputGuard> guard;
  if (db_) guard = std::make_unique<TOutputGuard>(*db_);
  for (const TListEntry& entry : s.Entries) {
    if (!entry.Checked || !db_) continue;
    const ExportResult result = ExportForm(TableEntry(s, entry.Text), *db_, Options(s), log, guard.get());
    // A failed form is reported and the loop goes on with the next one, so "Exports complete."
    // follows even after errors.
    if (result.Status == ExportStatus::OutputNotCreated && Hooks.ShowError)
      Hooks.ShowError("IO Error: " + std::to_string(result.IOErrorCode));
    if (result.Status == ExportStatus::Refused && Hooks.ShowError) Hooks.ShowError("Not exported: " + result.Refusal);
  }
  if (Hooks.ShowInfo) Hooks.ShowInfo("Exports complete.");
}

void MainWindowLogic::PickDestination(TMainState& s) {
  if (!Hooks.AskFolder) return;
  const std::optional<std::string> picked = Hooks.AskFolder(s.PickerBase);
  // A cancelled picker leaves both the destination and the picker base unchanged.
  if (!picked) return;
  s.DirectoryText = *picked;
  s.PickerBase = *picked;
}

void MainWindowLogic::Close(TMainState& s) {
  // The database is released before the settings are written, so a failed write still leaves it
  // released.
  db_.reset();
  try {
    TIniFile ini(settingsPath_);
    ini.WriteString(kSection, kDestinationKey, s.DirectoryText);
    ini.WriteString(kSection, kSourceKey, s.SourcePath);
    ini.UpdateFile();
  } catch (const std::exception&) {
    // A settings file that cannot be written (read-only program folder) is
    // not worth keeping the window open for.
  }
}
