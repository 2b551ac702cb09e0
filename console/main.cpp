// Entry of Veldrune2009CL: fills the environment and hands over to RunConsole.
#include <iostream>
#include <string>
#include <vector>

#include "console/consolerun.h"
#include "common/environment.h"
#include "common/platform.h"

int main(int argc, char** argv) {
  // Text to a Windows console as wide characters, so that it shows what the UTF-8 says.
  plat::WriteConsoleAsShown();
  InitEnvironment(0);
  const std::vector<std::string> args = plat::Arguments(argc, argv);
  return RunConsole(args, plat::CommandLine(argc, argv), std::cin, std::cout, std::cerr);
}
