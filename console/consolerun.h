// The whole console run: command line, help screen, log, script, locating the
// database and the export loop; the inspection commands (commandline.h) are
// handed over before the log is created. main.cpp only calls RunConsole.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "console/exitstatus.h"

// Runs the console program with `args` (args[0] is the program) and the
// process's command line text; returns the exit status.
int RunConsole(const std::vector<std::string>& args, const std::string& commandLine, std::istream& in,
               std::ostream& out, std::ostream& err);
