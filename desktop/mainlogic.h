// What the main window does, on a plain state that holds the texts and ticks
// of its controls: no widgets here, so tests call it directly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exportoptions.h"
#include "uihooks.h"

class TDEInfoRec;

inline constexpr const char* kDesignCaption = "DataEase Data Extraction - Veldrune 2009";
inline constexpr const char* kSettingsFile = "veldrune.ini";
inline constexpr const char* kDefaultDestination = "/";
inline constexpr const char* kDefaultSource = "/tmp/";
inline constexpr const char* kNoRecordsChosen = "Tick Live, Deleted or both.";

// One entry of the forms list: the text shown and its tick.
struct TListEntry {
  std::string Text;
  bool Checked = false;
  bool operator==(const TListEntry&) const = default;
};

struct TMainState {
  std::string Caption = kDesignCaption;
  std::string DirectoryText = kDefaultDestination;  // DirectoryEdit, the destination
  std::string PickerBase;                           // base folder of the folder picker
  std::string SourcePath;                           // where the selection dialog starts
  std::string FileType = "csv";                     // Edit1
  std::string DelimiterText = ",";                  // DelimiterEdit
  bool TextQualifier = false;                       // FieldNameCheckBox
  int DateIndex = 0;                                // DateRadioGroup: British, American, Metric
  int NullIndex = 0;                                // NumericNullRadioGroup: Zero, Blank
  bool SelectAll = false;                           // CheckBox1
  bool Live = true;                                 // LiveCheckBox
  bool Deleted = false;                             // DeletedCheckBox
  std::vector<TListEntry> Entries;                  // ListBox1, kept sorted
  bool FocusList = false;                           // the handler asks for focus on the list
  bool CloseRequested = false;                      // the handler asks the window to close
};

// The two results of the database selection dialog.
struct TDatabaseChoice {
  std::string DatabaseFolder;
  std::string ChosenDictionary;  // empty when nothing was chosen
};

class MainWindowLogic {
 public:
  // `programPath`: the folder of the program (with a final separator), which
  // holds "veldrune.ini" and the folder "7/" of version 7 system forms.
  explicit MainWindowLogic(std::string programPath);
  ~MainWindowLogic();
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  UiHooks Hooks;
  // Shows the database selection dialog modally, started at the given folder.
  std::function<TDatabaseChoice(const std::string& startFolder)> ChooseDatabase;

  // Creation: the database object, the settings file, the caption.
  void Create(TMainState& s);
  // "Find Database": the dialog, then the chosen database; nothing chosen
  // closes the window when it has never had a database, and changes nothing
  // when it has one.
  void FindDatabase(TMainState& s);
  // Opens the dictionary `dictionary` in `folder` and lists its forms.
  void OpenDatabase(TMainState& s, const std::string& folder, const std::string& dictionary);
  // "Select All" after its box was toggled.
  void SelectAll(TMainState& s);
  // "Export Data": every ticked entry, then "Exports complete.".
  void ExportData(TMainState& s);
  // "..." beside the destination.
  void PickDestination(TMainState& s);
  // Closing: releases the database and writes the settings file; a file that
  // cannot be written is ignored.
  void Close(TMainState& s);

  // The options of one export as the controls set them.
  ExportOptions Options(const TMainState& s) const;
  // The table entry of a list entry: the form name, without the marker blank
  // of a system form, with the record selection of Live and Deleted.
  static std::string TableEntry(const TMainState& s, const std::string& entryText);

  TDEInfoRec* Database() const { return db_.get(); }
  const std::string& SettingsPath() const { return settingsPath_; }

 private:
  std::string programPath_;
  std::string settingsPath_;
  std::unique_ptr<TDEInfoRec> db_;
  bool hasDatabase_ = false;  // a dictionary has been read since the window was created
};

// Inserts `entry` after every entry whose text sorts before or equal to it,
// comparing without regard to letter case.
void InsertSorted(std::vector<TListEntry>& entries, TListEntry entry);
