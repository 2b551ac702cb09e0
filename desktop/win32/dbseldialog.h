// The database selection dialog of the Windows program: the folder box with
// its picker, Up Folder, the databases found, O.K. and Cancel. The handlers
// live in DialogLogic; this class copies its controls to and from a TDialogState.
#pragma once

#include <windows.h>

#include <string>

#include "desktop/logic/dbsellogic.h"
#include "desktop/logic/uihooks.h"

class TDatabaseSelectionDialogue {
 public:
  TDatabaseSelectionDialogue();

  // Puts a start folder into the folder box and the picker.
  void SetStartFolder(const std::string& folder);
  // Shows the dialog modally over `owner`; every showing starts with a scan.
  void ShowModal(HWND owner);
  // Results, read after the dialog has closed.
  const std::string& DatabaseFolder() const { return state_.DatabaseFolder; }
  const std::string& ChosenDictionary() const { return state_.ChosenDictionary; }
  // Test seam: the preselected entry is chosen once the scan has run, as
  // Enter would choose it.
  bool AutoChoose = false;

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  template <typename F>
  void Run(F&& op);
  void ControlsToState();
  void StateToControls();

  HWND window_ = nullptr;
  UiHooks hooks_;
  DialogLogic logic_;
  TDialogState state_;
};
