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

// The program name that starts every usage line and every parse error message, so both always name
// the same program.
const char kProgram[] = "Veldrune2009CL";

// Words that choose a command; "-h" is listed so that IsToolCommand accepts it, and Parse turns it
// into "--help".
bool IsCommandWord(const std::string& a) {
  return a == "--list" || a == "--schema" || a == "--make-script" || a == "--rescue" || a == "--rescue-merge" ||
         a == "--verify" || a == "--help" || a == "-h";
}

// Options are listed only so that IsToolCommand also accepts a command line that starts with an
// option; Parse handles each option separately. The rfind(…, 0) == 0 test is a prefix test, so
// "--code-page=850" matches.
bool IsOptionWord(const std::string& a) {
  return a == "--json" || a == "--lossless" || a == "--code-page" || a.rfind("--code-page=", 0) == 0 ||
         a == "--jobs" || a == "--shard" || a == "--bag";
}

// Reads `text` as a whole decimal number; false for anything else.
bool ParseNumber(const std::string& text, int& value) {
  // At most six digits keeps atoi within int (the largest is 999999). Signs, spaces and the empty
  // text fail here, but leading zeros pass: "0850" gives 850.
  if (text.empty() || text.size() > 6) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Only digits reach this point, so atoi reads the whole text.
  value = std::atoi(text.c_str());
  return true;
}

// Fills `line` from `args`; false with a message in `problem` when they do not make a command.
bool Parse(const std::vector<std::string>& args, TCommandLine& line, std::string& problem) {
  // After "--", every argument is an operand, even one that starts with '-'.
  bool optionsEnd = false;
  // Starts at 1 because args[0] is the program's own path.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && IsCommandWord(a)) {
      // With "-h" made into "--help", "-h --help" repeats one command instead of naming two; the
      // same word given twice is also allowed.
      const std::string word = a == "-h" ? "--help" : a;
      // Two different commands fail: "--list --schema" gives "choose one of --list and --schema".
      if (!line.Command.empty() && line.Command != word) {
        problem = "choose one of " + line.Command + " and " + word;
        return false;
      }
      line.Command = word;
    } else if (!optionsEnd && a == "--json") {
      line.Json = true;
    } else if (!optionsEnd && a == "--bag") {
      line.Bag = true;
    } else if (!optionsEnd && a == "--lossless") {
      line.Lossless = true;
    } else if (!optionsEnd && (a == "--code-page" || a.rfind("--code-page=", 0) == 0)) {
      std::string value;
      // Both "--code-page 850" and "--code-page=850" are accepted; when the option is given more
      // than once, the last one counts.
      if (a == "--code-page") {
        if (i + 1 >= args.size()) {
          problem = "--code-page needs a number";
          return false;
        }
        // Takes the next argument whatever it looks like, so "--code-page --json" fails as an
        // unknown code page instead of setting --json.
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
      // Both options take the following argument, so a missing value is caught before any parsing.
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
        // Only the first '/' splits the value: "2/4" gives shard 2 of 4, while "1/2/3" fails
        // because "2/3" is no number. "0/4" and "5/4" fail the range tests.
        const size_t slash = value.find('/');
        if (slash == std::string::npos || !ParseNumber(value.substr(0, slash), line.ShardIndex) ||
            !ParseNumber(value.substr(slash + 1), line.ShardCount) || line.ShardCount < 1 || line.ShardIndex < 1 ||
            line.ShardIndex > line.ShardCount) {
          problem = "--shard takes I/N with 1 <= I <= N, not '" + value + "'";
          return false;
        }
      }
      // One flag covers both options; the checks after the loop only ask whether either one was
      // given.
      line.JobsOrShardGiven = true;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      problem = "unknown option '" + a + "'";
      return false;
    } else {
      line.Operands.push_back(a);
    }
  }
  // When no command was given, the later assignments override the earlier ones: --bag wins over
  // --jobs or --shard, and those win over the general message.
  if (line.Command.empty()) {
    problem = "--json, --lossless and --code-page go with --list, --schema or --make-script";
    if (line.JobsOrShardGiven) problem = "--jobs and --shard go with --rescue";
    if (line.Bag) problem = "--bag goes with --rescue or --rescue-merge";
    return false;
  }
  // --help needs no operands, and options given with it are not checked.
  if (line.Command == "--help") return true;
  // Operand counts: --list takes 1–2, --make-script 2–3, --rescue exactly 2, and --rescue-merge
  // and --verify exactly 1. --schema falls through to at least 2 with no upper limit (size_t(-1)).
  size_t least = line.Command == "--list" || line.Command == "--rescue-merge" || line.Command == "--verify" ? 1 : 2;
  size_t most = line.Command == "--list"           ? 2
                : line.Command == "--make-script"  ? 3
                : line.Command == "--rescue"       ? 2
                : line.Command == "--rescue-merge" ? 1
                : line.Command == "--verify"       ? 1
                                                   : static_cast<size_t>(-1);
  // "--list A B C" has 3 operands, more than 2, and gives "--list: too many arguments". Counts are
  // checked before the options, so a count error is reported first.
  if (line.Operands.size() < least || line.Operands.size() > most) {
    problem = line.Command + (line.Operands.size() < least ? ": too few arguments" : ": too many arguments");
    return false;
  }
  // Each check below rejects an option that was parsed but does not fit the chosen command; the
  // first mismatch decides the message.
  if (line.Lossless && line.Command != "--make-script") {
    problem = "--lossless goes with --make-script";
    return false;
  }
  if (line.JobsOrShardGiven && line.Command != "--rescue") {
    problem = "--jobs and --shard go with --rescue";
    return false;
  }
  if (line.Bag && line.Command != "--rescue" && line.Command != "--rescue-merge") {
    problem = "--bag goes with --rescue or --rescue-merge";
    return false;
  }
  if (line.Json && (line.Command == "--rescue" || line.Command == "--rescue-merge" || line.Command == "--verify")) {
    problem = "--json goes with --list or --schema";
    return false;
  }
  // A CodePage other than 0 is taken to mean --code-page was given.
  if (line.CodePage != 0 && (line.Command == "--rescue-merge" || line.Command == "--verify")) {
    problem = "--code-page goes with --list, --schema, --make-script or --rescue";
    return false;
  }
  // --make-script is kept apart from the earlier --json test but gives the same message.
  if (line.Json && line.Command == "--make-script") {
    problem = "--json goes with --list or --schema";
    return false;
  }
  return true;
}

}  // namespace

// Only args[1] decides, so "SCRIPT --list" is not a tool command. "/H" and "--version" are in
// neither word list, so they return false here.
bool IsToolCommand(const std::vector<std::string>& args) {
  return args.size() > 1 && (IsCommandWord(args[1]) || IsOptionWord(args[1]));
}

// Built on each call; the program name comes from kProgram, so renaming the program changes every
// usage line.
std::string UsageText() {
  // Lines of at most 79 characters: an 80-column console shows each on one line.
  return std::string("Usage: ") + kProgram + " SCRIPT\n" +
         "       " + kProgram + " --list FOLDER [NAME] [--json] [--code-page N]\n" +
         "       " + kProgram + " --schema FOLDER NAME [FORM...] [--json] [--code-page N]\n" +
         "       " + kProgram + " --make-script FOLDER NAME [OUTPUT-FOLDER] [--lossless]\n" +
         "                      [--code-page N]\n" +
         "       " + kProgram + " --rescue TREE OUT [--jobs N] [--shard I/N]\n" +
         "                      [--code-page N] [--bag]\n" +
         "       " + kProgram + " --rescue-merge OUT [--bag]\n" +
         "       " + kProgram + " --verify OUT\n" +
         "       " + kProgram + " /H | --help | --version\n"
         "\n"
         "Exports the forms (tables) of a DataEase database (DOS 4.x and 5.x, DataEase\n"
         "for Windows) to delimited text files, as a script file says, and writes what it\n"
         "did to the log file VeldruneCL.log. DataEase files are only ever read.\n"
         "\n"
         "Commands:\n"
         "  SCRIPT              run the export that the script file describes\n"
         "                      (/H shows its format)\n"
         "  --list FOLDER       list the DataEase databases in FOLDER: release, name,\n"
         "                      dictionary\n"
         "  --list FOLDER NAME  list the forms of the database NAME: live and deleted\n"
         "                      records, fields, data file, definition file; system\n"
         "                      forms marked\n"
         "  --schema FOLDER NAME [FORM...]\n"
         "                      show the fields of every form (or of the forms named),\n"
         "                      in column order: heading, kind, size, digits, decimals,\n"
         "                      marks, choices\n"
         "  --make-script FOLDER NAME [OUTPUT-FOLDER]\n"
         "                      print a script that exports every form the console can\n"
         "                      export into OUTPUT-FOLDER (default: the current folder)\n"
         "  --rescue TREE OUT   export every database found under TREE (at every depth)\n"
         "                      into a folder of its own under OUT: every form as\n"
         "                      lossless text, one SQLite file and schema.json; then\n"
         "                      OUT/manifest.json (files, sizes, SHA-256, what became of\n"
         "                      every form) and OUT/report.html. A second run reuses\n"
         "                      what did not change\n"
         "  --rescue-merge OUT  join the shard manifests of OUT into manifest.json and\n"
         "                      report.html\n"
         "  --verify OUT        check every output of OUT and every input of its tree\n"
         "                      against OUT/manifest.json: changed, missing and extra\n"
         "                      files; in a bag, its manifests and Payload-Oxum too\n"
         "  /H                  show the script format and wait for Enter\n"
         "  -h, --help          show this help\n"
         "  --version           show the program's version\n"
         "\n"
         "Options:\n"
         "  --json              print --list and --schema as one JSON document, texts in\n"
         "                      UTF-8\n"
         "  --code-page N       the code page the database's texts are stored in\n"
         "                      (default 437 for 4.x and 5.x, 1252 for DataEase for\n"
         "                      Windows)\n"
         "  --lossless          with --make-script: a script for UTF-8, RFC 4180 quoting,\n"
         "                      ISO dates and a deleted column, names written in UTF-8\n"
         "  --jobs N            with --rescue: databases exported N at a time (default:\n"
         "                      the processors this process may use)\n"
         "  --shard I/N         with --rescue: only the databases of shard I of N, into\n"
         "                      OUT/manifest-I-of-N.json\n"
         "  --bag               with --rescue or --rescue-merge: OUT is a BagIt bag (RFC\n"
         "                      8493): every output under OUT/data/; bagit.txt,\n"
         "                      bag-info.txt and the SHA-256 manifests written when a\n"
         "                      whole run or a merge ends. A bag's OUT takes only --bag\n"
         "                      runs, a plain OUT none\n"
         "\n"
         "NAME is the database's name as its dictionary holds it, compared without\n"
         "regard to the case of a-z, as a script's [Database] Name is.\n"
         "\n"
         "When standard error is a terminal, a script run shows a progress line; when\n"
         "standard output is a terminal, one summary line per table. Neither goes to the\n"
         "log.\n"
         "\n"
         "Exit status:\n"
         "  0  done\n"
         "  1  a damaged or unreadable file stopped the command, or an error ended the\n"
         "     run\n"
         "  2  bad input: unknown folder, database or form; a run that did not do all it\n"
         "     was asked\n"
         "--rescue: 0 every database complete; 1 a database incomplete or failed (the\n"
         "others are done), or the run stopped; 2 bad input (TREE missing, OUT not\n"
         "creatable, a bad option); 3 no database under TREE at all; 4 an output could\n"
         "not be written.\n"
         "--verify: 0 everything agrees with the manifest; 1 a file changed, missing or\n"
         "extra; 2 no manifest.\n";
}

// Parses first and runs nothing when parsing fails. On success, it hands the parsed line to
// exactly one command, chosen by its word.
int RunToolCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TCommandLine line;
  std::string problem;
  if (!Parse(args, line, problem)) {
    err << kProgram << ": " << problem << "\nTry '" << kProgram << " --help' for more information.\n";
    err.flush();
    // A parse failure writes only to err and returns kExitIncomplete; nothing is written to out.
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
    } else if (line.Command == "--rescue" || line.Command == "--rescue-merge" || line.Command == "--verify") {
      status = RunRescueCommand(line, out, err);
    } else {
      status = TScriptMaker(line, out, err).Run();
    }
  } catch (const std::exception& e) {
    // The commands keep every file problem they expect; anything else ends the command.
    err << "Error: " << ProblemText(e) << '\n';
    // Any std::exception that leaves a command becomes kExitError, replacing whatever status the
    // command would have returned.
    status = kExitError;
  }
  // Both streams are flushed on every path that reaches here, including after an exception, so the
  // text is out before the caller exits.
  out.flush();
  err.flush();
  return status;
}
