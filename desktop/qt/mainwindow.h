// The main window: find a database, tick its forms, set the output options
// and export. The handlers live in MainWindowLogic; this class only copies its
// controls to and from a TMainState, and runs the export on a worker thread.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "desktop/logic/exportjob.h"
#include "desktop/qt/exportrunner.h"
#include "desktop/logic/mainlogic.h"
#include "desktop/logic/viewmodel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTableView;
class TBtnBottomDlg;
class TDatabaseSelectionDialogue;
class TExportSummaryDialog;
class TPreviewModel;

// The window's folders as this system has them: the program's folder, the
// user's configuration and documents folders.
TDesktopPlaces DefaultPlaces();

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(const TDesktopPlaces& places = DefaultPlaces(), QWidget* parent = nullptr);
  ~TForm1() override;

  // The message boxes, the folder picker, the database dialog and the
  // summary; tests replace them.
  MainWindowLogic& Logic() { return logic_; }
  UiHooks& Hooks() { return logic_.Hooks; }
  // Shows the about box; tests replace it.
  std::function<void()> ShowAbout;
  // Asks whether to stop a running export and close; empty: the window's own
  // question box (named "CloseQuestion"), which the export's end withdraws.
  std::function<bool()> AskClose;
  // The widget of a control of the view model.
  QWidget* Control(TControl id) const;
  // The export's worker thread; tests set its WorkerProgress seam.
  TExportRunner& Runner() { return *runner_; }
  const TMainState& State() const { return state_; }
  TDatabaseSelectionDialogue* Dialogue() const { return dialogue_; }
  TExportSummaryDialog* SummaryDialogue() const { return summary_; }
  TPreviewModel* Preview() const { return preview_; }
  // True while an export runs on the worker thread.
  bool Exporting() const { return runner_->Running(); }

  // Opens a database directly, as "Find Database" does after the dialog
  // (the --open option of the program).
  void OpenDatabase(const std::string& folder, const std::string& dictionary);

  // The handlers, each run through Guarded.
  void Button1Click();
  void Button3Click();
  void Button4Click();
  void CheckBox1Click();
  void AboutClick();
  void CancelExportClick();
  // A folder dropped on the window: the selection dialog starts there.
  void FolderDropped(const std::string& folder);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  template <typename F>
  void Handle(F&& op);
  void ControlsToState();
  void StateToControls();
  void BuildControls();
  void ShowProgress();
  // The worker has ended: collects its outcomes and, unless the window is
  // closing, shows the summary.
  void ExportFinished(bool showSummary);
  void SetExporting(bool exporting);
  // Every control enabled as the view model says.
  void ApplyEnabled();
  void RefreshPreview();
  // The choices of delimited text are enabled only when that is the format.
  void EnableTextChoices();
  // The line under the preview: how many rows it shows of how many.
  void ShowPreviewCount();
  // The window's place and size from the settings, and back.
  void StateToGeometry();
  void GeometryToState();

  MainWindowLogic logic_;
  TMainState state_;
  bool closed_ = false;
  TCloseProtocol close_;
  QMessageBox* closeQuestion_ = nullptr;  // the open close question
  bool filling_ = false;  // StateToControls is setting the controls: their signals change nothing
  TDatabaseSelectionDialogue* dialogue_ = nullptr;
  TBtnBottomDlg* about_ = nullptr;
  TExportSummaryDialog* summary_ = nullptr;
  TPreviewModel* preview_ = nullptr;

  TExportRunner* runner_ = nullptr;

  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* aboutButton_ = nullptr;
  QGroupBox* dateGroup_ = nullptr;
  QButtonGroup* dateButtons_ = nullptr;
  QCheckBox* fieldNameCheckBox_ = nullptr;
  QLineEdit* delimiterEdit_ = nullptr;
  QComboBox* delimiterCombo_ = nullptr;  // the common delimiters, Tab among them
  QGroupBox* nullGroup_ = nullptr;
  QButtonGroup* nullButtons_ = nullptr;
  QLineEdit* directoryEdit_ = nullptr;
  QPushButton* button4_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QCheckBox* liveCheckBox_ = nullptr;
  QCheckBox* deletedCheckBox_ = nullptr;
  QComboBox* codePageCombo_ = nullptr;
  QComboBox* encodingCombo_ = nullptr;
  QCheckBox* rfc4180CheckBox_ = nullptr;
  QCheckBox* isoDatesCheckBox_ = nullptr;
  QCheckBox* deletedColumnCheckBox_ = nullptr;
  QComboBox* formatCombo_ = nullptr;
  QPushButton* button3_ = nullptr;
  QListWidget* listBox1_ = nullptr;
  QTableView* previewView_ = nullptr;
  QLabel* previewNote_ = nullptr;  // why the preview is empty
  QLabel* previewCount_ = nullptr;  // how many rows it shows of how many
  QWidget* progressPanel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QProgressBar* formProgress_ = nullptr;
  QProgressBar* runProgress_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};
