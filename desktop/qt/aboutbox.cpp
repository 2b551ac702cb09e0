// The about box.
#include "desktop/qt/aboutbox.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/logic/abouttext.h"

// The OK button's accept closes the box, and exec returns.
TBtnBottomDlg::TBtnBottomDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("BtnBottomDlg");
  setWindowTitle("Veldrune 2009");
  auto* text = new QPlainTextEdit(this);
  text->setObjectName("AboutText");
  text->setReadOnly(true);
  text->setPlainText(AboutText());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(buttons);
  resize(520, 360);
}

// The leading :: calls the free function AboutText, not this static member, which would otherwise
// call itself.
QString TBtnBottomDlg::AboutText() { return QString::fromStdString(::AboutText()); }
