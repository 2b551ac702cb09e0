// The whole console run: command line, help screen, log, script, locating the
// database and the export loop; the inspection commands (commandline.h) are
// handed over before the log is created. main.cpp only calls RunConsole.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// Exit statuses of the console program.
inline constexpr int kExitDone = 0;        // everything asked for was done (or the help screen)
inline constexpr int kExitError = 1;       // an error ended the run; its message on `err`
inline constexpr int kExitIncomplete = 2;  // the run ended normally but did not do all it was asked

// Runs the console program with `args` (args[0] is the program) and the
// process's command line text; returns the exit status.
int RunConsole(const std::vector<std::string>& args, const std::string& commandLine, std::istream& in,
               std::ostream& out, std::ostream& err);
