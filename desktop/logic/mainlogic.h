// What the main window does, on a plain state that holds the texts and ticks
// of its controls: no widgets here, so tests call it directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/logic/exportjob.h"
#include "desktop/logic/mainstate.h"
#include "export/core/exportoptions.h"
#include "desktop/logic/uihooks.h"

class TDEInfoRec;
class TFormPreview;
class TFormRec;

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

// What the preview says under its grid: `shown` rows of `total` (-1: not
// known); `atEnd` when no record is left to read; `limit` the most it shows.
std::string PreviewCountText(long long shown, long long total, bool atEnd, long long limit);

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
