// What the database selection dialog does, on a plain state that holds the
// texts of its controls: no widgets here, so tests call it directly.
#pragma once

#include <string>
#include <vector>

#include "uihooks.h"

// The folder shown when a start folder cannot be entered.
inline constexpr const char* kFallbackFolder = "/";

struct TDialogState {
  std::string FolderText = kFallbackFolder;  // Edit1, the folder to scan
  std::string PickerBase;                    // base folder of the folder picker
  std::vector<std::string> ListItems;        // DatabaseListBox: DisplayText of each database
  int SelectedIndex = -1;                    // selected entry of the list, -1 for none
  std::string DatabaseFolder;                // folder of the last scan, with a final separator
  std::string ChosenDictionary;              // dictionary file chosen by "O.K." or double-click
  std::vector<std::string> DictionaryFiles;  // file of entry i of the list
  bool CloseRequested = false;               // the handler asks the window to close
};

class DialogLogic {
 public:
  explicit DialogLogic(UiHooks& hooks) : hooks_(hooks) {}

  // Puts `folder` into the folder box and the picker; a folder that cannot be
  // entered gives "/"; an empty text changes nothing.
  void SetStartFolder(TDialogState& s, const std::string& folder) const;
  // Clears the list and the choice and scans the folder box. Entries are
  // appended as they are found, so an error (raised on) leaves those found
  // before it, and DatabaseFolder set.
  void Scan(TDialogState& s) const;
  // "...": asks for a folder below the picker's base; a cancel changes nothing.
  void PickFolder(TDialogState& s) const;
  // "Up Folder": one level up ("/data/db/" -> "/data/", "/data/db" -> "/",
  // "/" -> ""); no scan.
  void UpFolder(TDialogState& s) const;
  // "O.K." and double-click: the selected entry's dictionary file, then close.
  void Choose(TDialogState& s) const;
  // "Cancel": close without a choice.
  void Cancel(TDialogState& s) const;

 private:
  UiHooks& hooks_;
};

// The folder text one level up, by the rule of "Up Folder".
std::string UpFolderText(const std::string& text);
