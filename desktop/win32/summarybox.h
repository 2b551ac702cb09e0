// The summary of a finished export, with Copy and Open Folder, and the about box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "desktop/logic/exportjob.h"

class TExportSummaryDialog {
 public:
  TExportSummaryDialog();
  // Shows `summary` modally over `owner`.
  void ShowModal(HWND owner, const TExportSummary& summary);
  // Opens the output folder in the file manager; false when none could be
  // opened (tests replace it).
  std::function<bool(const std::string& folder)> OpenFolder;
  // The whole summary as text: the heading, then one line per form.
  static std::string Text(const TExportSummary& summary);
  // Test seam: when set, called once the dialog is up with the text its
  // heading and lines show (UTF-8), and the dialog then closes itself.
  std::function<void(const std::string& shown)> Shown;

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam);
  TExportSummary summary_;
  HFONT bold_ = nullptr;
};

// Shows the about box modally over `owner`.
void ShowAboutBox(HWND owner);
