// The main window of the Windows program: find a database, tick its forms,
// set the output options and export. The handlers live in MainWindowLogic;
// this class only copies its controls to and from a TMainState, runs the
// export on a worker thread and shows the preview in a virtual list view.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/logic/exportjob.h"
#include "desktop/logic/exportworker.h"
#include "desktop/logic/mainlogic.h"
#include "desktop/logic/viewmodel.h"
#include "desktop/win32/dbseldialog.h"
#include "desktop/win32/summarybox.h"

class TFormPreview;

// The window's folders on Windows: the program's folder, which holds the
// settings file, and the user's documents folder.
TDesktopPlaces WindowsPlaces();

class TForm1 {
 public:
  // Records read into the preview at a time, and at most in all.
  static constexpr int kBatch = 50;
  static constexpr int kLimit = 500;

  explicit TForm1(const TDesktopPlaces& places);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Creates the window (hidden); false when it cannot be created.
  bool Create();
  HWND Window() const { return window_; }
  HACCEL Accelerators() const { return accelerators_; }

  MainWindowLogic& Logic() { return logic_; }
  // Shows the about box; empty: no about box (the screenshot, the smoke run).
  std::function<void()> ShowAbout;

  // Opens a database directly, as "Find Database" does after the dialog.
  void OpenDatabase(const std::string& folder, const std::string& dictionary);
  // Presses "Find Database" as a user would.
  void FindDatabase() { Button1Click(); }
  TDatabaseSelectionDialogue& Dialogue() { return dialogue_; }
  TExportSummaryDialog& Summary() { return summary_; }
  // Presses "Select All" and "Export Data" as a user would, and closes the
  // window when the export has ended (the smoke run of the tests).
  void ExportAllAndClose();
  // Tooltips off (for a picture of the window).
  void HideTooltips();
  // Saves a picture of the window as a 24-bit BMP file; false on failure.
  bool SaveScreenshot(const std::string& file);

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  LRESULT Notify(const NMHDR& header);
  template <typename F>
  void Run(F&& op);
  void InitControls();
  void ControlsToState();
  void StateToControls();
  void ShowEntries(int codePage);
  void FitFormsColumn();
  void Layout();
  void TryClose();

  void Button1Click();
  void Button3Click();
  void Button4Click();
  void CheckBox1Click();
  void AboutClick();
  // A folder or file dropped on the window.
  void FilesDropped(HDROP drop);

  // The export's worker thread.
  void StartWorker(TExportJob job) { worker_.Start(std::move(job)); }
  void ShowProgress();
  void ExportFinished(bool showSummary);
  void SetExporting(bool exporting);
  // Every control enabled as the view model says.
  void ApplyEnabled();
  bool Running() const { return worker_.Running(); }

  void RefreshPreview();
  void FetchMore();
  bool CanFetchMore() const;
  void ShowPreviewCount();
  void EnableTextChoices();
  void StateToGeometry();
  void GeometryToState();
  int SelectedEntry() const;

  MainWindowLogic logic_;
  TMainState state_;
  TDatabaseSelectionDialogue dialogue_;
  TExportSummaryDialog summary_;
  HWND window_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HWND tips_ = nullptr;
  HICON iconBig_ = nullptr;
  HICON iconSmall_ = nullptr;
  bool closed_ = false;
  TCloseProtocol close_;
  std::vector<std::wstring> tipTexts_;  // the tooltips' texts, which the tooltip control points into
  ExportOptions previewOptions_;        // the options the preview was made with
  bool filling_ = false;      // StateToControls is setting the controls: their notices change nothing
  bool closeAfterExport_ = false;
  bool previewNoteShown_ = false;
  std::vector<std::string> listTexts_;  // the entries the forms list holds

  std::unique_ptr<TFormPreview> preview_;
  int shown_ = 0;           // preview rows given to the list view
  bool fetchFailed_ = false;  // reading failed: no more fetching
  bool fetchPosted_ = false;
  std::wstring cell_;       // the text handed to the list view last

  // The export's worker thread; its notices are posted to the window.
  TExportWorker worker_;
};
