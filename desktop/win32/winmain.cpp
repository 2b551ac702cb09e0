// Entry of Veldrune2009.exe, the desktop program on Windows.
//   --open <folder> <dictionary>  open that database at start (as "Find Database" would)
//   --screenshot <file.bmp>       (for the documentation) save a picture of the window
//                                 after start and quit, without the about box
//   --find                        (for the tests) press "Find Database"; the dialog looks in
//                                 the remembered folder and chooses the database it preselects
//   --export-all <file>           (for the tests) tick every form, press "Export Data",
//                                 write every message to <file> instead of showing it, and
//                                 the text the summary dialog shows (it then closes itself),
//                                 and close when the export has ended
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/genutils.h"
#include "desktop/win32/mainframe.h"
#include "desktop/win32/wintext.h"

namespace {

struct TDesktopOptions {
  std::string OpenFolder;
  std::string OpenDictionary;
  std::string ScreenshotFile;
  std::string ExportReport;
  bool Find = false;
  std::string Error;  // not empty when the command line is wrong
};

TDesktopOptions ParseOptions(const std::vector<std::wstring>& args) {
  TDesktopOptions o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    auto next = [&](const char* what) {
      if (i + 1 >= args.size()) {
        o.Error = what;
        return std::string();
      }
      return PathFromWide(args[++i]);
    };
    if (a == L"--open") {
      if (i + 2 >= args.size()) {
        o.Error = "--open needs a folder and a dictionary file name";
        break;
      }
      o.OpenFolder = PathFromWide(args[i + 1]);
      o.OpenDictionary = PathFromWide(args[i + 2]);
      i += 2;
    } else if (a == L"--screenshot") {
      o.ScreenshotFile = next("--screenshot needs a file name");
    } else if (a == L"--find") {
      o.Find = true;
    } else if (a == L"--export-all") {
      o.ExportReport = next("--export-all needs a file name");
    } else {
      o.Error = "Unknown option: " + Utf8FromWide(a) + "\nUsage: Veldrune2009 [--open <folder> <dictionary>]";
    }
    if (!o.Error.empty()) break;
  }
  return o;
}

// Runs the messages of the main window until it closes.
int MessageLoop(TForm1& window) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    HWND main = window.Window();
    if (main != nullptr && TranslateAcceleratorW(main, window.Accelerators(), &msg)) continue;
    // Tab, Enter, Esc and the Alt keys as in every dialog.
    if (main != nullptr && IsDialogMessageW(main, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// Handles the messages already waiting (the window painted, the preview read).
void ProcessWaiting() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  InitEnvironment(0);
  int argc = 0;
  std::vector<std::wstring> args;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
  }
  const TDesktopOptions options = ParseOptions(args);
  if (!options.Error.empty()) {
    MessageBoxW(nullptr, ToWide(options.Error).c_str(), L"Veldrune 2009", MB_OK | MB_ICONERROR);
    return 2;
  }

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES |
                                                     ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));

  int status = 0;
  {
    TForm1 window(WindowsPlaces());
    std::ofstream report;
    if (!options.ExportReport.empty()) {
      report.open(PathToWide(options.ExportReport).c_str(), std::ios::binary);
      // Nobody is there to answer a box: every message goes to the report.
      auto write = [&report](const std::string& text) { report << text << '\n' << std::flush; };
      window.Logic().Hooks.ShowInfo = write;
      window.Logic().Hooks.ShowError = write;
      window.Logic().Hooks.Ask = [write](const std::string& question) {
        write(question);
        return true;
      };
      // The summary dialog itself, as it shows the summary.
      window.Summary().Shown = write;
    }
    if (!options.ScreenshotFile.empty() || !options.ExportReport.empty()) window.ShowAbout = nullptr;
    if (!options.ScreenshotFile.empty()) SetCursorPos(0, 0);  // no tooltip in the picture
    if (!window.Create()) {
      MessageBoxW(nullptr, L"The main window cannot be created.", L"Veldrune 2009", MB_OK | MB_ICONERROR);
      status = 1;
    } else {
      if (!IsWindowVisible(window.Window())) ShowWindow(window.Window(), show);
      UpdateWindow(window.Window());
      if (!options.OpenFolder.empty())
        window.OpenDatabase(AddBackslash(options.OpenFolder), options.OpenDictionary);
      if (options.Find) {
        window.Dialogue().AutoChoose = true;
        window.FindDatabase();
      }
      if (!options.ScreenshotFile.empty()) {
        window.HideTooltips();
        for (int i = 0; i < 5; ++i) {
          ProcessWaiting();
          RedrawWindow(window.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
          Sleep(200);
        }
        status = window.SaveScreenshot(options.ScreenshotFile) ? 0 : 1;
        PostMessageW(window.Window(), WM_CLOSE, 0, 0);
      } else if (!options.ExportReport.empty()) {
        window.ExportAllAndClose();
      }
      const int loop = MessageLoop(window);
      if (status == 0) status = loop;
    }
  }
  if (com) CoUninitialize();
  return status;
}
