// What the database selection dialog does, on a plain state that holds the
// texts of its controls: no widgets here, so tests call it directly.
#pragma once

#include <string>
#include <vector>

#include "desktop/logic/uihooks.h"

// The folder shown when a start folder cannot be entered.
#ifdef _WIN32
inline constexpr const char* kFallbackFolder = "c:\\";
#else
inline constexpr const char* kFallbackFolder = "/";
#endif

// The notes the dialog shows under its list.
inline constexpr const char* kNoSelection = "Select a database in the list first.";
inline constexpr const char* kNoDatabases = "No DataEase database in this folder.";
inline constexpr const char* kNoDatabasesHere = "No DataEase database in this folder; its subfolders are listed.";
inline constexpr const char* kNoSuchFolder = "This folder does not exist.";
inline constexpr const char* kNotAFolder = "This is not a folder.";
inline constexpr const char* kFolderUnreadable = "This folder cannot be read: ";
inline constexpr const char* kDamagedChosen = "This dictionary is damaged and cannot be opened: ";
// The start of the list text of a damaged dictionary, before its file name.
inline constexpr const char* kDamagedLabel = "damaged  ";

struct TDialogState {
  std::string FolderText = kFallbackFolder;  // Edit1, the folder to scan
  std::string PickerBase;                    // base folder of the folder picker
  std::vector<std::string> ListItems;        // DatabaseListBox: each database (UTF-8), then each subfolder
  int SelectedIndex = -1;                    // selected entry of the list, -1 for none
  std::string DatabaseFolder;                // folder of the last scan, with a final separator
  std::string ChosenDictionary;              // dictionary file chosen by "O.K." or double-click
  std::vector<std::string> DictionaryFiles;  // file of entry i of the list
  std::vector<std::string> Damage;           // why entry i cannot be read; empty for a sound one
  std::vector<std::string> Subfolders;       // the folders listed after the databases, entered by choosing them
  std::string Note;                          // what the dialog says under the list, or nothing
  bool CloseRequested = false;               // the handler asks the window to close
  bool FocusList = false;                    // the handler asks for focus on the list
};

// How a subfolder is listed after the databases.
std::string SubfolderItem(const std::string& name);
// The label of a database in the list: its release and its name read in the
// code page of its release (UTF-8).
std::string DatabaseLabel(uint8_t version, const std::string& storedName);

class DialogLogic {
 public:
  explicit DialogLogic(UiHooks& hooks) : hooks_(hooks) {}

  // Puts `folder` into the folder box and the picker; a folder that cannot be
  // entered gives "/"; an empty text changes nothing.
  void SetStartFolder(TDialogState& s, const std::string& folder) const;
  // A fresh showing: no note, no choice, then a scan of the folder box.
  void Opened(TDialogState& s) const;
  // Clears the list and the choice and scans the folder box. A damaged
  // dictionary is listed as damaged, with its reason, and the scan goes on;
  // the subfolders follow the databases; the first sound database is
  // selected; a folder that gives no database says why in the note.
  void Scan(TDialogState& s) const;
  // Enter in the folder box: scans the folder typed there.
  void EnterFolder(TDialogState& s) const;
  // "...": asks for a folder below the picker's base; a cancel changes nothing.
  void PickFolder(TDialogState& s) const;
  // "Up Folder": exactly one level up ("/data/db/" and "/data/db" both give
  // "/data/"; the root stays), then a scan of it.
  void UpFolder(TDialogState& s) const;
  // "O.K." and double-click: the selected entry's dictionary file, then close;
  // on a subfolder, that folder is entered. Without a selection, or on a
  // damaged entry, the note says so and the dialog stays.
  void Choose(TDialogState& s) const;
  // "Cancel", Esc and the close box: close without a choice.
  void Cancel(TDialogState& s) const;

 private:
  UiHooks& hooks_;
};

// The folder text one level up: the last component goes, with the separators
// around it; a text without separator, and the root, stay as they are.
std::string UpFolderText(const std::string& text);
// Why `folder` gives no database: missing, not a folder, unreadable, or empty.
std::string EmptyFolderNote(const std::string& folder);
