// Parsing the command line of the inspection commands, the Unix-style help,
// and handing over to the command asked for.
#include "console/commandline.h"

#include <cstdlib>
#include <exception>

#include "common/codepage.h"
#include "console/exitstatus.h"
#include "delib/inspection.h"
#include "console/listcommand.h"
#include "console/rescuecommand.h"
#include "console/schemacommand.h"
#include "console/scriptmaker.h"

namespace {

const char kProgram[] = "Veldrune2009CL";

bool IsCommandWord(const std::string& a) {
  return a == "--list" || a == "--schema" || a == "--make-script" || a == "--rescue" || a == "--rescue-merge" ||
         a == "--help" || a == "-h";
}

bool IsOptionWord(const std::string& a) {
  return a == "--json" || a == "--lossless" || a == "--code-page" || a.rfind("--code-page=", 0) == 0 ||
         a == "--jobs" || a == "--shard";
}

// Reads `text` as a whole decimal number; false for anything else.
bool ParseNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return true;
}

// Fills `line` from `args`; false with a message in `problem` when they do not make a command.
bool Parse(const std::vector<std::string>& args, TCommandLine& line, std::string& problem) {
  bool optionsEnd = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && IsCommandWord(a)) {
      const std::string word = a == "-h" ? "--help" : a;
      if (!line.Command.empty() && line.Command != word) {
        problem = "choose one of " + line.Command + " and " + word;
        return false;
      }
      line.Command = word;
    } else if (!optionsEnd && a == "--json") {
      line.Json = true;
    } else if (!optionsEnd && a == "--lossless") {
      line.Lossless = true;
    } else if (!optionsEnd && (a == "--code-page" || a.rfind("--code-page=", 0) == 0)) {
      std::string value;
      if (a == "--code-page") {
        if (i + 1 >= args.size()) {
          problem = "--code-page needs a number";
          return false;
        }
        value = args[++i];
      } else {
        value = a.substr(std::string("--code-page=").size());
      }
      if (!ParseNumber(value, line.CodePage) || !IsKnownCodePage(line.CodePage)) {
        problem = "unknown code page '" + value +
                  "' (437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 1250 to 1258)";
        return false;
      }
    } else if (!optionsEnd && (a == "--jobs" || a == "--shard")) {
      if (i + 1 >= args.size()) {
        problem = a + (a == "--jobs" ? " needs a number" : " needs I/N");
        return false;
      }
      const std::string value = args[++i];
      if (a == "--jobs") {
        if (!ParseNumber(value, line.Jobs) || line.Jobs < 1 || line.Jobs > 1024) {
          problem = "--jobs takes a number from 1 to 1024, not '" + value + "'";
          return false;
        }
      } else {
        const size_t slash = value.find('/');
        if (slash == std::string::npos || !ParseNumber(value.substr(0, slash), line.ShardIndex) ||
            !ParseNumber(value.substr(slash + 1), line.ShardCount) || line.ShardCount < 1 || line.ShardIndex < 1 ||
            line.ShardIndex > line.ShardCount) {
          problem = "--shard takes I/N with 1 <= I <= N, not '" + value + "'";
          return false;
        }
      }
      line.JobsOrShardGiven = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      problem = "unknown option '" + a + "'";
      return false;
    } else {
      line.Operands.push_back(a);
    }
  }
  if (line.Command.empty()) {
    problem = "--json, --lossless and --code-page go with --list, --schema or --make-script";
    if (line.JobsOrShardGiven) problem = "--jobs and --shard go with --rescue";
    return false;
  }
  if (line.Command == "--help") return true;
  size_t least = line.Command == "--list" || line.Command == "--rescue-merge" ? 1 : 2;
  size_t most = line.Command == "--list"           ? 2
                : line.Command == "--make-script"  ? 3
                : line.Command == "--rescue"       ? 2
                : line.Command == "--rescue-merge" ? 1
                                                   : static_cast<size_t>(-1);
  if (line.Operands.size() < least || line.Operands.size() > most) {
    problem = line.Command + (line.Operands.size() < least ? ": too few arguments" : ": too many arguments");
    return false;
  }
  if (line.Lossless && line.Command != "--make-script") {
    problem = "--lossless goes with --make-script";
    return false;
  }
  if (line.JobsOrShardGiven && line.Command != "--rescue") {
    problem = "--jobs and --shard go with --rescue";
    return false;
  }
  if (line.Json && (line.Command == "--rescue" || line.Command == "--rescue-merge")) {
    problem = "--json goes with --list or --schema";
    return false;
  }
  if (line.CodePage != 0 && line.Command == "--rescue-merge") {
    problem = "--code-page goes with --list, --schema, --make-script or --rescue";
    return false;
  }
  if (line.Json && line.Command == "--make-script") {
    problem = "--json goes with --list or --schema";
    return false;
  }
  return true;
}

}  // namespace

bool IsToolCommand(const std::vector<std::string>& args) {
  return args.size() > 1 && (IsCommandWord(args[1]) || IsOptionWord(args[1]));
}

std::string UsageText() {
  return std::string("Usage: ") + kProgram + " SCRIPT\n" +
         "       " + kProgram + " --list FOLDER [NAME] [--json] [--code-page N]\n" +
         "       " + kProgram + " --schema FOLDER NAME [FORM...] [--json] [--code-page N]\n" +
         "       " + kProgram + " --make-script FOLDER NAME [OUTPUT-FOLDER] [--lossless] [--code-page N]\n" +
         "       " + kProgram + " --rescue TREE OUT [--jobs N] [--shard I/N] [--code-page N]\n" +
         "       " + kProgram + " --rescue-merge OUT\n" +
         "       " + kProgram + " /H | --help | --version\n"
         "\n"
         "Exports the forms (tables) of a DataEase database (DOS 4.x and 5.x, DataEase for\n"
         "Windows) to delimited text files, as a script file says, and writes what it did to\n"
         "the log file VeldruneCL.log. DataEase files are only ever read.\n"
         "\n"
         "Commands:\n"
         "  SCRIPT              run the export that the script file describes (/H shows its format)\n"
         "  --list FOLDER       list the DataEase databases in FOLDER: release, name, dictionary\n"
         "  --list FOLDER NAME  list the forms of the database NAME: live and deleted records,\n"
         "                      fields, data file, definition file; system forms marked\n"
         "  --schema FOLDER NAME [FORM...]\n"
         "                      show the fields of every form (or of the forms named), in\n"
         "                      column order: heading, kind, size, digits, decimals, marks, choices\n"
         "  --make-script FOLDER NAME [OUTPUT-FOLDER]\n"
         "                      print a script that exports every form the console can export\n"
         "                      into OUTPUT-FOLDER (default: the current folder)\n"
         "  --rescue TREE OUT   export every database found under TREE (at every depth) into\n"
         "                      a folder of its own under OUT: every form as lossless text,\n"
         "                      one SQLite file and schema.json; then OUT/manifest.json\n"
         "                      (files, sizes, SHA-256, what became of every form) and\n"
         "                      OUT/report.html. A second run reuses what did not change\n"
         "  --rescue-merge OUT  join the shard manifests of OUT into manifest.json and report.html\n"
         "  /H                  show the script format and wait for Enter\n"
         "  -h, --help          show this help\n"
         "  --version           show the program's version\n"
         "\n"
         "Options:\n"
         "  --json              print --list and --schema as one JSON document, texts in UTF-8\n"
         "  --code-page N       the code page the database's texts are stored in (default 437\n"
         "                      for 4.x and 5.x, 1252 for DataEase for Windows)\n"
         "  --lossless          with --make-script: a script for UTF-8, RFC 4180 quoting, ISO\n"
         "                      dates and a deleted column, names written in UTF-8\n"
         "  --jobs N            with --rescue: databases exported N at a time (default: cores)\n"
         "  --shard I/N         with --rescue: only the databases of shard I of N, into\n"
         "                      OUT/manifest-I-of-N.json\n"
         "\n"
         "NAME is the database's name as its dictionary holds it, compared without regard\n"
         "to the case of a-z, as a script's [Database] Name is.\n"
         "\n"
         "When standard error is a terminal, a script run shows a progress line; when standard\n"
         "output is a terminal, one summary line per table. Neither goes to the log.\n"
         "\n"
         "Exit status:\n"
         "  0  done\n"
         "  1  a damaged or unreadable file stopped the command, or an error ended the run\n"
         "  2  bad input: unknown folder, database or form; a run that did not do all it was asked\n"
         "--rescue: 0 every database complete; 1 a database incomplete or failed (the others\n"
         "are done); 2 bad input (TREE missing, OUT not creatable, a bad option).\n";
}

int RunToolCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TCommandLine line;
  std::string problem;
  if (!Parse(args, line, problem)) {
    err << kProgram << ": " << problem << "\nTry '" << kProgram << " --help' for more information.\n";
    err.flush();
    return kExitIncomplete;
  }
  int status = kExitDone;
  try {
    if (line.Command == "--help") {
      out << UsageText();
    } else if (line.Command == "--list") {
      status = TListCommand(line, out, err).Run();
    } else if (line.Command == "--schema") {
      status = TSchemaCommand(line, out, err).Run();
    } else if (line.Command == "--rescue" || line.Command == "--rescue-merge") {
      status = RunRescueCommand(line, out, err);
    } else {
      status = TScriptMaker(line, out, err).Run();
    }
  } catch (const std::exception& e) {
    // The commands keep every file problem they expect; anything else ends the command.
    err << "Error: " << ProblemText(e) << '\n';
    status = kExitError;
  }
  out.flush();
  err.flush();
  return status;
}
