// The export summary dialog.
#include "desktop/qt/summarydialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/qt/qtext.h"

// Builds the heading, the read-only lines, a hidden note and the button row. OpenFolder gets its
// platform default after the button's handler is connected; the handler reads it only when
// clicked, so replacing it any time after construction takes effect.
TExportSummaryDialog::TExportSummaryDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ExportSummary");
  setWindowTitle("Export Summary");
  heading_ = new QLabel(this);
  heading_->setObjectName("SummaryHeading");
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  heading_->setWordWrap(true);
  heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lines_ = new QPlainTextEdit(this);
  lines_->setObjectName("SummaryLines");
  lines_->setReadOnly(true);
  // Long lines (paths, reasons) wrap; the text can be selected and copied.
  lines_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  lines_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  note_ = new QLabel(this);
  note_->setObjectName("SummaryNote");
  note_->setWordWrap(true);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  note_->setVisible(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  auto* copyButton = buttons->addButton("&Copy", QDialogButtonBox::ActionRole);
  copyButton->setObjectName("CopySummaryButton");
  copyButton->setToolTip("Copy the whole summary to the clipboard");
  openButton_ = buttons->addButton("Open &Folder", QDialogButtonBox::ActionRole);
  openButton_->setObjectName("OpenFolderButton");
  openButton_->setToolTip("Show the output folder in the file manager");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(copyButton, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(Text()); });
  connect(openButton_, &QPushButton::clicked, this, [this] {
    // An empty OpenFolder does nothing. Otherwise a false result shows the note naming the output
    // folder, which stays until the next SetSummary hides it.
    if (!OpenFolder || OpenFolder(summary_.OutputFolder)) return;
    note_->setText("No file manager could be opened here. The files are in " + PathToQ(summary_.OutputFolder));
    note_->setVisible(true);
  });
  OpenFolder = [](const std::string& folder) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's own opener, whose exit status tells whether a file
    // manager could be started (a desktop service only tells that it ran).
    auto* opener = new QProcess(QCoreApplication::instance());
    // The process object deletes itself once it exits. Its parent is the application, so it is not
    // destroyed along with this dialog.
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    opener->start("xdg-open", {PathToQ(folder)});
    // Waits up to five seconds for xdg-open to start. If it cannot start, the object is released
    // here, since no finished signal follows a failed start.
    if (!opener->waitForStarted(5000)) {
      opener->deleteLater();
      return false;
    }
    // After ten seconds without an exit the open counts as done; the process keeps running and
    // deletes itself when it ends.
    if (!opener->waitForFinished(10000)) return true;  // a file manager that stays in the foreground
    // A crash or a non-zero exit code means no file manager was started.
    return opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
#else
    // On other systems the result is only whether the desktop service accepted the URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQ(folder)));
#endif
  };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(lines_);
  layout->addWidget(note_);
  layout->addWidget(buttons);
  resize(640, 300);
}

// Keeps a copy of the summary for the folder button and decodes each line for display. It also
// hides any note left from an earlier summary, and disables the button when there is no output
// folder.
void TExportSummaryDialog::SetSummary(const TExportSummary& summary) {
  summary_ = summary;
  heading_->setText(ToDisplay(summary.Heading));
  QStringList lines;
  for (const std::string& line : summary.Lines) lines << ToDisplay(line);
  lines_->setPlainText(lines.join('\n'));
  note_->clear();
  note_->setVisible(false);
  openButton_->setEnabled(!summary.OutputFolder.empty());
}

// The copied text is the heading, a newline, then the lines as shown, one per form.
QString TExportSummaryDialog::Text() const { return heading_->text() + '\n' + lines_->toPlainText(); }
