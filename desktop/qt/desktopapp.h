// The desktop program's start: the application object and its command line.
#pragma once

#include <QApplication>
#include <string>
#include <vector>

// The application, with a last safety net: an error that a window handler
// did not catch itself is shown in an error box instead of ending the program.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// What the command line asks for.
//   --open <folder> <dictionary>  open that database at start (as "Find Database" would)
//   --screenshot <file>           (for the documentation) save a picture of the window
//                                 after start and quit, without the about box
struct TDesktopOptions {
  std::string OpenFolder;
  std::string OpenDictionary;
  std::string ScreenshotFile;
  std::string Error;  // not empty when the command line is wrong
};

TDesktopOptions ParseDesktopOptions(const std::vector<std::string>& args);

// Runs the program: fills the environment, creates the main window with its
// dialog and about box, and runs the event loop until the main window closes.
int RunDesktop(int argc, char** argv);
