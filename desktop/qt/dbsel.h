// The database selection dialog: the user points at a folder and picks one of
// the DataEase databases found in it. The handlers live in DialogLogic; this
// class only copies its controls to and from a TDialogState.
#pragma once

#include <QDialog>
#include <string>

#include "desktop/logic/dbsellogic.h"
#include "desktop/logic/uihooks.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TDatabaseSelectionDialogue : public QDialog {
  Q_OBJECT

 public:
  explicit TDatabaseSelectionDialogue(QWidget* parent = nullptr);

  // Puts a start folder into the folder box and the picker ("/" when it cannot
  // be entered; an empty text changes nothing).
  void SetStartFolder(const std::string& folder);
  // Results, read after the dialog has closed.
  const std::string& DatabaseFolder() const { return state_.DatabaseFolder; }
  const std::string& ChosenDictionary() const { return state_.ChosenDictionary; }

  // The message boxes and the folder picker; tests replace them.
  UiHooks& Hooks() { return hooks_; }
  const TDialogState& State() const { return state_; }

  // The handlers, each run through Guarded.
  void Scan();
  void Button1Click();
  // Enter in the folder box.
  void Edit1Enter();
  void Button2Click();
  void BitBtn1Click();
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  template <typename F>
  void Handle(F&& op);
  void ControlsToState();
  void StateToControls();

  UiHooks hooks_;
  DialogLogic logic_;
  TDialogState state_;
  QLineEdit* edit1_ = nullptr;
  QPushButton* button1_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* bitBtn1_ = nullptr;
  QPushButton* bitBtn2_ = nullptr;
};

// Hooks that show Qt's message boxes and folder dialog over `parent`.
UiHooks QtHooks(QWidget* parent);
