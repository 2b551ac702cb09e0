// The command line of an inspection command (--list, --schema, --make-script,
// --rescue, --rescue-merge, --verify, --help), as commandline.cpp parses it and each command reads it.
#pragma once

#include <string>
#include <vector>

// A command line of one of these commands, options taken out.
struct TCommandLine {
  std::string Command;                // "--list", "--schema", "--make-script", "--rescue", "--rescue-merge", "--verify" or "--help"
  std::vector<std::string> Operands;  // the arguments that are not options, in order
  bool Json = false;                  // --json
  bool Lossless = false;              // --lossless
  int CodePage = 0;                   // --code-page N; 0: the database's own
  int Jobs = 0;                       // --jobs N (--rescue); 0: the number of cores
  int ShardIndex = 0, ShardCount = 0;  // --shard I/N (--rescue); 0: no shard
  bool JobsOrShardGiven = false;
  bool Bag = false;                   // --bag (--rescue, --rescue-merge): OUT as a BagIt bag
};
