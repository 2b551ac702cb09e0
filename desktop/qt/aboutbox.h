// The about box: what the program does, its name and version.
#pragma once

#include <QDialog>

class TBtnBottomDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TBtnBottomDlg(QWidget* parent = nullptr);

  // The text shown in the box.
  static QString AboutText();
};
