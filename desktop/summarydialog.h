// The summary at the end of an export: a heading, one line per form, and a
// button that opens the output folder in the desktop's file manager.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "exportjob.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TExportSummaryDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TExportSummaryDialog(QWidget* parent = nullptr);

  // Fills the dialog with `summary`.
  void SetSummary(const TExportSummary& summary);
  // Opens a folder in the file manager; tests replace it.
  std::function<void(const std::string& folder)> OpenFolder;

 private:
  TExportSummary summary_;
  QLabel* heading_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QPushButton* openButton_ = nullptr;
};
