// The console's commands for people and programs beside the script mode:
// --list, --schema, --make-script and the Unix-style --help. None of them
// touches the log file or reads standard input.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// A command line of one of these commands, options taken out.
struct TCommandLine {
  std::string Command;                // "--list", "--schema", "--make-script", "--rescue", "--rescue-merge" or "--help"
  std::vector<std::string> Operands;  // the arguments that are not options, in order
  bool Json = false;                  // --json
  bool Lossless = false;              // --lossless
  int CodePage = 0;                   // --code-page N; 0: the database's own
  int Jobs = 0;                       // --jobs N (--rescue); 0: the number of cores
  int ShardIndex = 0, ShardCount = 0;  // --shard I/N (--rescue); 0: no shard
  bool JobsOrShardGiven = false;
  bool Bag = false;                   // --bag (--rescue, --rescue-merge): OUT as a BagIt bag
};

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
