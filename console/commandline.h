// The console's commands for people and programs beside the script mode:
// --list, --schema, --make-script and the Unix-style --help. None of them
// touches the log file or reads standard input.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/toolcommandline.h"


// True when `args` (args[0] is the program) asks for one of these commands
// rather than a script run: its first argument is one of the commands or
// their options ("-h" included). "/H" and every other first argument stay
// with the script mode.
bool IsToolCommand(const std::vector<std::string>& args);

// Runs the command of `args`; returns the exit status (kExitDone, kExitError
// for a damaged file that stops it, kExitIncomplete for bad input).
int RunToolCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The Unix-style help text of the console program.
std::string UsageText();
