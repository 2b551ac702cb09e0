// The export summary dialog.
#include "summarydialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "qtext.h"

// Same layout as the Qt dialog in desktop/qt, but without the copy button or the note. Lines do
// not wrap, so long paths and reasons scroll sideways.
TExportSummaryDialog::TExportSummaryDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ExportSummary");
  setWindowTitle("Export Summary");
  heading_ = new QLabel(this);
  heading_->setObjectName("SummaryHeading");
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  lines_ = new QPlainTextEdit(this);
  lines_->setObjectName("SummaryLines");
  lines_->setReadOnly(true);
  lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  openButton_ = buttons->addButton("Open &Folder", QDialogButtonBox::ActionRole);
  openButton_->setObjectName("OpenFolderButton");
  openButton_->setToolTip("Show the output folder in the file manager");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // Nothing is shown when no file manager opens, and an empty OpenFolder does nothing.
  connect(openButton_, &QPushButton::clicked, this, [this] {
    if (OpenFolder) OpenFolder(summary_.OutputFolder);
  });
  OpenFolder = [](const std::string& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQ(folder))); };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(lines_);
  layout->addWidget(buttons);
  resize(640, 300);
}

// Stores the summary so the button opens its folder. With an empty OutputFolder the button is
// disabled.
void TExportSummaryDialog::SetSummary(const TExportSummary& summary) {
  summary_ = summary;
  heading_->setText(ToDisplay(summary.Heading));
  QStringList lines;
  for (const std::string& line : summary.Lines) lines << ToDisplay(line);
  lines_->setPlainText(lines.join('\n'));
  openButton_->setEnabled(!summary.OutputFolder.empty());
}
