// The desktop program's start.
#include "desktop/qt/desktopapp.h"

#include <QMessageBox>
#include <QPixmap>
#include <exception>
#include <iostream>

#include "common/environment.h"
#include "common/genutils.h"
#include "desktop/qt/mainwindow.h"
#include "desktop/qt/qtext.h"

// Every event passes through here. An exception that escapes a handler is shown in a box over the
// active window, and the event then counts as not handled, so the event loop keeps running.
bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    QMessageBox::critical(activeWindow(), "Error", ToDisplay(e.what()));
  } catch (...) {
    QMessageBox::critical(activeWindow(), "Error", "Unknown error");
  }
  return false;
}

// Reading starts at index 1, which skips the program name. The first fault sets Error and stops
// the loop, so later arguments go unchecked. For example, {"prog", "--open", "dir"} fails because
// i + 2 = 3 is not below the size 3.
TDesktopOptions ParseDesktopOptions(const std::vector<std::string>& args) {
  TDesktopOptions o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--open") {
      if (i + 2 >= args.size()) {
        o.Error = "--open needs a folder and a dictionary file name";
        break;
      }
      o.OpenFolder = args[i + 1];
      o.OpenDictionary = args[i + 2];
      i += 2;
    } else if (a == "--screenshot") {
      if (i + 1 >= args.size()) {
        o.Error = "--screenshot needs a file name";
        break;
      }
      o.ScreenshotFile = args[++i];
    } else {
      o.Error = "Unknown option: " + a + "\nUsage: Veldrune2009 [--open <folder> <dictionary>]";
      break;
    }
  }
  return o;
}

int RunDesktop(int argc, char** argv) {
  InitEnvironment(0);
  TApplication app(argc, argv);  // takes Qt's own options (-platform ...) off the line
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(PathFromQ(a));
  const TDesktopOptions options = ParseDesktopOptions(args);
  if (!options.Error.empty()) {
    std::cerr << options.Error << '\n';
    // Exit code 2 means a wrong command line; the screenshot path returns 1 when the picture
    // cannot be written.
    return 2;
  }

  TForm1 window;
  // With ShowAbout cleared, the first-start about box does nothing, so it cannot hide the window
  // in the picture.
  if (!options.ScreenshotFile.empty()) window.ShowAbout = nullptr;
  window.show();
  if (!options.OpenFolder.empty())
    window.OpenDatabase(AddBackslash(options.OpenFolder), options.OpenDictionary);

  if (!options.ScreenshotFile.empty()) {
    // Pending events let the shown window lay itself out and paint before the grab; this path then
    // returns without entering the event loop.
    QCoreApplication::processEvents();
    const bool saved = window.grab().save(PathToQ(options.ScreenshotFile));
    if (!saved) std::cerr << "Cannot write " << options.ScreenshotFile << '\n';
    return saved ? 0 : 1;
  }
  return QApplication::exec();
}
