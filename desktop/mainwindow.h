// The main window: find a database, tick its forms, set the output options
// and export. The handlers live in MainWindowLogic; this class only copies its
// controls to and from a TMainState.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "mainlogic.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TBtnBottomDlg;
class TDatabaseSelectionDialogue;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `programPath`: folder of "veldrune.ini" and of "7/"; empty takes the
  // program's own folder from the environment record.
  explicit TForm1(const std::string& programPath = std::string(), QWidget* parent = nullptr);
  ~TForm1() override;

  // The message boxes, the folder picker and the database dialog; tests replace them.
  MainWindowLogic& Logic() { return logic_; }
  UiHooks& Hooks() { return logic_.Hooks; }
  // Shows the about box; tests replace it.
  std::function<void()> ShowAbout;
  const TMainState& State() const { return state_; }
  TDatabaseSelectionDialogue* Dialogue() const { return dialogue_; }

  // Opens a database directly, as "Find Database" does after the dialog
  // (the --open option of the program).
  void OpenDatabase(const std::string& folder, const std::string& dictionary);

  // The handlers, each run through Guarded.
  void Button1Click();
  void Button3Click();
  void Button4Click();
  void CheckBox1Click();
  void AboutClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename F>
  void Handle(F&& op);
  void ControlsToState();
  void StateToControls();
  void BuildControls();

  MainWindowLogic logic_;
  TMainState state_;
  bool aboutShown_ = false;
  bool closed_ = false;
  TDatabaseSelectionDialogue* dialogue_ = nullptr;
  TBtnBottomDlg* about_ = nullptr;

  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* aboutButton_ = nullptr;
  QGroupBox* dateGroup_ = nullptr;
  QButtonGroup* dateButtons_ = nullptr;
  QCheckBox* fieldNameCheckBox_ = nullptr;
  QLineEdit* delimiterEdit_ = nullptr;
  QGroupBox* nullGroup_ = nullptr;
  QButtonGroup* nullButtons_ = nullptr;
  QLineEdit* directoryEdit_ = nullptr;
  QPushButton* button4_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QCheckBox* liveCheckBox_ = nullptr;
  QCheckBox* deletedCheckBox_ = nullptr;
  QPushButton* button3_ = nullptr;
  QListWidget* listBox1_ = nullptr;
};
