// Makes the documentation's pictures of the desktop program: the main window
// with a database open and a form previewed, an export in progress, and the
// summary at its end. Settings and exported files go to a temporary folder.
//
// Usage: desktop_screenshots <database-folder> <dictionary> <picture-folder>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "common/environment.h"
#include "common/genutils.h"
#include "desktop/qt/mainwindow.h"
#include "desktop/qt/qtext.h"
#include "desktop/qt/summarydialog.h"

namespace {

template <typename F>
void TurnUntil(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Save(QWidget& widget, const QString& file) {
  QCoreApplication::processEvents();
  if (widget.grab().save(file)) {
    std::cout << "Wrote " << file.toStdString() << '\n';
    return true;
  }
  std::cerr << "Cannot write " << file.toStdString() << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  InitEnvironment(0);
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::cerr << "Usage: desktop_screenshots <database-folder> <dictionary> <picture-folder>\n";
    return 2;
  }
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  const std::string work = AddBackslash(PathFromQ(scratch.path()));
  QDir().mkpath(scratch.path() + "/exports");
  const TDesktopPlaces places{work, work + "config/", work + "exports/"};
  const QString pictures = args[3] + "/";

  TForm1 window(places);
  window.ShowAbout = nullptr;
  window.resize(1060, 600);
  window.show();
  window.OpenDatabase(AddBackslash(PathFromQ(args[1])), PathFromQ(args[2]));
  auto* list = window.findChild<QListWidget*>("ListBox1");
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
  list->setCurrentRow(list->count() > 1 ? 1 : 0);
  bool ok = Save(window, pictures + "main-window.png");

  // The export holds before its last form, so that the picture shows it under way.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  window.Runner().WorkerProgress = [&](const TExportProgress& p) {
    if (p.FormIndex + 1 != p.FormCount || p.RecordsRead != 0 || held.exchange(true)) return;
    while (!release.load()) std::this_thread::yield();
  };
  window.Logic().ShowSummary = [&](const TExportSummary& summary) {
    TExportSummaryDialog* dialog = window.SummaryDialogue();
    dialog->SetSummary(summary);
    dialog->show();
    ok = Save(*dialog, pictures + "export-summary.png") && ok;
    dialog->hide();
  };
  window.Button3Click();
  auto* progress = window.findChild<QLabel*>("ProgressLabel");
  TurnUntil([&] { return held.load() && progress->text().startsWith("Form " + QString::number(list->count())); });
  ok = Save(window, pictures + "export-progress.png") && ok;
  release = true;
  TurnUntil([&] { return !window.Exporting(); });
  QCoreApplication::processEvents();
  return ok ? 0 : 1;
}
