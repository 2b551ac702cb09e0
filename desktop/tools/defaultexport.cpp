// Exports a database as the desktop window does with its default choices:
// the database opened, "Select All" ticked, "Export Data" pressed, into the
// given folder. The Windows program's smoke run compares its files with these.
// Usage: desktop_default_export <folder> <dictionary> <output folder>
#include <iostream>
#include <string>

#include "common/environment.h"
#include "common/genutils.h"
#include "desktop/logic/exportjob.h"
#include "desktop/logic/mainlogic.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Usage: desktop_default_export <folder> <dictionary> <output folder>\n";
    return 2;
  }
  InitEnvironment(0);
  TDesktopPlaces places;
  places.ProgramFolder = Environment.ProgramPath;
  places.ConfigFolder = AddBackslash(argv[3]) + ".settings" + PathDelim;  // no settings file of the user's
  MainWindowLogic logic(places);
  int status = 0;
  logic.Hooks.ShowError = [&status](const std::string& text) {
    std::cerr << text << '\n';
    status = 1;
  };
  logic.Hooks.ShowInfo = [](const std::string& text) { std::cout << text << '\n'; };
  logic.ShowSummary = [&status](const TExportSummary& summary) {
    std::cout << summary.Heading << '\n';
    for (const std::string& line : summary.Lines) std::cout << line << '\n';
    if (!summary.Complete) status = 1;
  };
  TMainState state;
  try {
    logic.Create(state);
    logic.OpenDatabase(state, AddBackslash(argv[1]), argv[2]);
    state.DirectoryText = argv[3];
    state.SelectAll = true;
    logic.SelectAll(state);
    logic.ExportData(state);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return status;
}
