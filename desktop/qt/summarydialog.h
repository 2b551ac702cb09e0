// The summary at the end of an export: a heading, one line per form (wrapped,
// selectable), a button that copies it all, and one that opens the output
// folder in the desktop's file manager.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "desktop/logic/exportjob.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TExportSummaryDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TExportSummaryDialog(QWidget* parent = nullptr);

  // Fills the dialog with `summary`.
  void SetSummary(const TExportSummary& summary);
  // Opens a folder in the file manager: false when none could be opened;
  // tests replace it.
  std::function<bool(const std::string& folder)> OpenFolder;
  // The whole summary as text: the heading, then one line per form.
  QString Text() const;

 private:
  TExportSummary summary_;
  QLabel* heading_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QLabel* note_ = nullptr;  // says where the files are when no file manager opens
};
