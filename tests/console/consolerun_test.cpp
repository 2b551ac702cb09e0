// Tests of the console run in-process: help screen, log file, script echo,
// locating the database by name, the export loop and the exit statuses.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/consolerun.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "common/environment.h"
#include "common/platform.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

// Lines joined, each ended by "\n".
std::string Lines(const std::vector<std::string>& lines) {
  // Every line, the last included, ends with "\n"; an empty list gives "".
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A text field takes `size` bytes at `offset` in the record, with Length and StoredSize both equal
// to that size.
FieldSpec TextField(const std::string& name, uint16_t offset, uint8_t size) {
  FieldSpec f;
  f.Name = name;
  f.Type = 1;
  f.Length = size;
  f.StoredSize = size;
  f.Offset = offset;
  return f;
}

// The integer takes four stored bytes at `offset`; every other value is fixed and the same for all
// integer fields here.
FieldSpec IntegerField(const std::string& name, uint16_t offset) {
  FieldSpec f;
  f.Name = name;
  f.Type = 3;
  f.Length = 6;
  f.SubType = 0;
  f.StoredSize = 4;
  f.Offset = offset;
  return f;
}

// People: Name (text) and Age (integer); Ann has no age, Cy is deleted.
FormSpec PeopleForm(const std::string& fileName = "PEOPLE.DBM") {
  // The 10-byte Name from byte 1 and the 4-byte Age from byte 11 end at byte 14, so 15 is the
  // least record length that holds them.
  FormSpec form;
  form.Name = "People";
  form.FileName = fileName;
  form.RecordLength = 15;
  form.Fields = {TextField("Name", 1, 10), IntegerField("Age", 11)};
  // Ann's Age is written as a null number, which the default NullNumber=0 exports as "0"; Cy is
  // marked deleted, so Live exports leave him out and All exports keep him.
  form.Records = {Record(15).Text(1, "Ann").NullNumber(11, 4), Record(15).Text(1, "Bob").I32(11, 42),
                  Record(15, true).Text(1, "Cy").I32(11, 7)};
  return form;
}

// One 8-byte text field from byte 1 in a 9-byte record; both records are live, so Live and All
// give the same rows.
FormSpec OrdersForm() {
  FormSpec form;
  form.Name = "Orders";
  form.FileName = "ORDERS.DBM";
  form.RecordLength = 9;
  form.Fields = {TextField("Item", 1, 8)};
  form.Records = {Record(9).Text(1, "Pen"), Record(9).Text(1, "Ink")};
  return form;
}

// The title is what a script's Name must match; both forms are written with the database.
DatabaseSpec SalesDatabase(const std::string& title = "Sales") {
  DatabaseSpec db;
  db.Title = title;
  db.Forms = {PeopleForm(), OrdersForm()};
  return db;
}

// People.csv as the default options write its live records.
const char* const kPeopleLive = "\"Name\",\"Age\"\r\n\"Ann\",0\r\n\"Bob\",42\r\n";

// Every test runs with its own program folder (where a script named without
// a folder is looked for), log folder, database folder and output folder.
class ConsoleRunTest : public ConsoleFixture {
 protected:
  // Runs the console with "VeldruneCL" and `args`; the start folder must be current again afterwards.
  int Run(const std::vector<std::string>& args, const std::string& input = "") {
    // "VeldruneCL" comes first as argv[0] would; the command line is every argument joined by
    // single spaces, which the log's first line repeats.
    std::vector<std::string> all = {"VeldruneCL"};
    all.insert(all.end(), args.begin(), args.end());
    std::string commandLine;
    for (const std::string& a : all) commandLine += (commandLine.empty() ? "" : " ") + a;
    return RunArgs(all, commandLine, input);
  }

  // Writes the script "run.vdr" into the program folder.
  void WriteScript(const std::string& text, const std::string& name = "run.vdr") {
    // The script goes beside the program, since a script named without a folder is looked for
    // there and not in the current folder.
    detest::WriteFile(ProgramFolder() + name, text);
  }

  // A script for the sales database in db/ with output into out/.
  std::string SalesScript(const std::string& tables, const std::string& name = "Sales") {
    // `name` defaults to "Sales", the title SalesDatabase gives, so the script locates it.
    return Script(name, tables);
  }

  // The log, its "Processed: " line checked for the stamp's shape and replaced by "Processed: STAMP".
  std::string Log() const {
    // The stamp's date and time separators come from plat, so the pattern is built from them, each
    // escaped with a backslash: a four-digit year, two-digit month and day, then hours and
    // minutes.
    std::string log = detest::ReadFile(LogPath());
    const std::string ds(1, plat::DateSeparator());
    const std::string ts(1, plat::TimeSeparator());
    const std::regex stamp("\nProcessed: [0-9]{4}" + std::string("\\") + ds + "[0-9]{2}\\" + ds +
                           "[0-9]{2} [0-9]{2}\\" + ts + "[0-9]{2}\n");
    std::smatch m;
    // A log without the line fails the test but is returned whole, so the caller's comparison
    // still shows its text.
    if (!std::regex_search(log, m, stamp)) {
      ADD_FAILURE() << "no Processed line in:\n" << log;
      return log;
    }
    // The pattern took the newlines on both sides, so both are written back around the fixed text;
    // only the first match is replaced.
    return m.prefix().str() + "\nProcessed: STAMP\n" + m.suffix().str();
  }

  // The log lines before the script's own: the command line and the stamp.
  std::vector<std::string> Head(const std::string& args) const {
    // `args` is what follows the program name; the Script line gives the full path in the program
    // folder.
    return {"VeldruneCL " + args, "Processed: STAMP", "Script: " + ProgramFolder() + "run.vdr"};
  }
  // The echo of a usable script for the sales database with default output settings.
  std::vector<std::string> SalesEcho(const std::string& name = "Sales") const {
    // The nine lines the log echoes for a SalesScript script: folder and name, then the defaults,
    // with dates echoed as "B".
    return {"Database Path: " + DbFolder(), "Database Name: " + name, "Dates: B",
            "Output Path: " + OutFolder(), "Text Qualifier: ", "Delimiter: ,",
            "File Type: csv", "Null String: ~~~", "Null Number: 0"};
  }
  // `a` is taken by value, so the caller's vector is never changed.
  static std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// ---- Help screen and version ---------------------------------------------------

std::string HelpScreen(const std::string& logFolder) {
  // The screen must match byte for byte; the log folder is put in, and it ends at "Press Enter"
  // with no newline, since the run then waits for a line.
  return "VeldruneCL Help\n"
         "===============\n"
         "\n"
         "Invoke: VeldruneCL <scriptname>\n"
         "e.g. VeldruneCL script.vdr\n"
         "\n"
         "Script Format:\n"
         "[Database]\n"
         "path=<database path>\n"
         "name=<database name>\n"
         "\n"
         "[Output]\n"
         "Dates={British|American|Metric} ;default British\n"
         "Path=<Output Path>\n"
         "Text=<Text Qualifier>           ;default none\n"
         "Delimiter=<Delimiter Character> ;default comma\n"
         "FileType=<File Type Characters> ;default csv\n"
         "Null=<null replacement string>  ;default ~~~\n"
         "NullNumber={0|Blank}            ;default 0\n"
         "\n"
         "[Tables]\n"
         "<Table Name>={All|Live|Deleted} ;default Live\n"
         "\n"
         "See log file information in: \n"
         "    " +
         logFolder +
         "VeldruneCL.log\n"
         "\n"
         "Press Enter";
}

// /H, /h and /? each give the help screen, even with a script name after them; the log gets the
// command line and stamp but no Script line.
TEST_F(ConsoleRunTest, HelpScreenForNoArgumentAndHelpSwitches) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/H"}, {"/h"}, {"/?"}, {"/h", "more.vdr"}};  // -h and --help: the Unix-style help (inspection_test)
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += " " + a;
    SCOPED_TRACE("args:" + joined);
    // "\n" is the Enter the help screen waits for.
    EXPECT_EQ(Run(args, "\n"), kExitDone);
    EXPECT_EQ(out_, HelpScreen(root_.File("logs/")));
    EXPECT_EQ(err_, "");
    EXPECT_EQ(Log(), Lines({"VeldruneCL" + joined, "Processed: STAMP"}));
  }
}

TEST_F(ConsoleRunTest, HelpScreenReadsOneLineAndGoesOnAtEndOfInput) {
  // The help screen must read exactly one line, so "second" is still unread afterwards.
  std::istringstream in("first\nsecond\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunConsole({"VeldruneCL", "/H"}, "VeldruneCL /H", in, out, err), kExitDone);
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "second");

  // Input already at its end ends the wait at once, and the run still finishes done.
  EXPECT_EQ(Run({}, ""), kExitDone);  // standard input at its end: no wait
  EXPECT_EQ(out_, HelpScreen(root_.File("logs/")));
}

TEST_F(ConsoleRunTest, VersionPrintsNameAndVersion) {
  EXPECT_EQ(Run({"--version"}), kExitDone);
  // The name printed is Veldrune2009CL, not the VeldruneCL of the help screen; VELDRUNE_VERSION
  // comes from the build.
  EXPECT_EQ(out_, std::string("Veldrune2009CL ") + VELDRUNE_VERSION + "\n");
  EXPECT_EQ(err_, "");
}

TEST_F(ConsoleRunTest, LogFileThatCannotBeCreatedEndsTheRunWithError) {
  // A log folder that does not exist makes the log file impossible to create; the run ends with an
  // error before the help screen is printed.
  Environment.UserAppDataPath = root_.File("no such folder/");
  EXPECT_EQ(Run({"/H"}), kExitError);
  EXPECT_EQ(out_, "");
  // Only the start of the message is checked, since the system's reason follows it.
  EXPECT_EQ(err_.rfind("Error: cannot create the log file " + root_.File("no such folder/VeldruneCL.log"), 0),
            0u)
      << err_;
}

// ---- Reading the script ------------------------------------------------------------

struct NoSectionsCase {
  const char* Name;
  const char* Argument;  // script name on the command line
  const char* Content;   // written to the program folder under Argument; nullptr: no file
  size_t ContentSize;    // bytes of Content (0: up to its terminating zero)
  const char* Why;       // standard error after "Error: the script <full name>"
};

TEST_F(ConsoleRunTest, ScriptWithoutSectionsIsNotUsable) {
  const char* const kBesideProgram =
      " does not exist (a script named without a folder is looked for beside the program, not in the current "
      "folder)\n";
  // The UTF-16 content is given as 12 bytes because it starts with a NUL, where strlen would give
  // 0; "-x" shows that an unknown switch is taken for a script name.
  const NoSectionsCase cases[] = {
      {"missing file", "run.vdr", nullptr, 0, kBesideProgram},
      {"empty file", "run.vdr", "", 0, " is empty\n"},
      {"keys without section", "run.vdr", "Path=/x\nName=Sales\n", 0,
       " has no [Database] section: it holds no section line at all\n"},
      {"UTF-16 big endian without byte order mark", "run.vdr", "\0[\0D\0a\0t\0a\0]", 12,
       " holds NUL bytes: UTF-16 text without a byte order mark? Save it as UTF-8 or ANSI text\n"},
      {"other switch taken as script name", "-x", nullptr, 0, kBesideProgram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A null Content writes no file, for the missing-file cases; a zero size means the text up to
    // its terminating zero.
    if (c.Content != nullptr)
      WriteScript(std::string(c.Content, c.ContentSize ? c.ContentSize : std::strlen(c.Content)), c.Argument);
    EXPECT_EQ(Run({c.Argument}), kExitIncomplete);
    // Every case gives the same two log lines; only standard error says what was wrong.
    EXPECT_EQ(Log(), Lines({"VeldruneCL " + std::string(c.Argument), "Processed: STAMP",
                            "Script: " + ProgramFolder() + c.Argument, "Script contains no useful information.",
                            "Error reading script."}));
    EXPECT_EQ(out_, "");
    // The log is the original's; standard error names the file read and says why nothing came of it.
    EXPECT_EQ(err_, "Error: the script " + ProgramFolder() + c.Argument + c.Why);
  }
}

// A script named with a folder gets no hint about the program folder, only that it does not exist.
TEST_F(ConsoleRunTest, ScriptNamedWithAFolderThatIsMissingSaysSo) {
  const std::string script = root_.File("nowhere/run.vdr");
  EXPECT_EQ(Run({script}), kExitIncomplete);
  EXPECT_EQ(err_, "Error: the script " + script + " does not exist\n");
}

// Notepad's "Unicode" and "Unicode big endian": UTF-16 with a byte order mark.
TEST_F(ConsoleRunTest, Utf16ScriptsWithByteOrderMarkAreRead) {
  // The script's characters are all ASCII, so a zero byte after each one (little endian) or before
  // it (big endian), behind the matching byte order mark, is its exact UTF-16 form.
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  const std::string text = SalesScript("People=Live\n");
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char ch : text) {
      bytes += bigEndian ? '\0' : ch;
      bytes += bigEndian ? ch : '\0';
    }
    WriteScript(bytes);
    // People.csv is removed between rounds, so the big-endian round must write it again to pass.
    fs::remove(OutFolder() + "People.csv");
    EXPECT_EQ(Run({"run.vdr"}), kExitDone) << err_;
    EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), Concat(SalesEcho(), {"Exporting Table: People=Live"}))));
    EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), kPeopleLive);
  }
}

// Both missing keys are reported, each on its own line, and the other settings are still echoed
// before "Error reading script."; with no [Output] section the output path echoed is /tmp/.
TEST_F(ConsoleRunTest, BothDatabaseKeysMissingAreReportedAndTheRestEchoed) {
  WriteScript("[Database]\n[Tables]\nPeople=All\n");
  EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"),
                                {"Database Path: ", "Error: Database Path is null.", "Database Name: ",
                                 "Database Name is null.", "Dates: B", "Output Path: /tmp/", "Text Qualifier: ",
                                 "Delimiter: ,", "File Type: csv", "Null String: ~~~", "Null Number: 0",
                                 "Error reading script."})));
}

// The Script line shows the path as given, not one in the program folder.
TEST_F(ConsoleRunTest, ScriptGivenWithFolderIsReadFromThere) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  const std::string script = root_.File("elsewhere.vdr");
  detest::WriteFile(script, SalesScript("People=Live\n"));
  EXPECT_EQ(Run({script}), kExitDone);
  EXPECT_EQ(Log(), Lines(Concat({"VeldruneCL " + script, "Processed: STAMP", "Script: " + script},
                                Concat(SalesEcho(), {"Exporting Table: People=Live"}))));
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), kPeopleLive);
}

// ---- Output settings: echo and what the export receives -------------------------------

struct OutputCase {
  const char* Name;
  std::string Output;             // the [Output] section; {out} stands for the output folder without '/'
  std::vector<std::string> Echo;  // the seven echoed lines; {out} as above
  std::string File;               // the output file's name
  std::string Content;            // its content
};

// gtest prints a parameter through this, so a failing case shows its name instead of a byte dump.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.Name; }

// Each "{out}", five characters, is replaced in turn, searching from the start each time; `out`
// must not itself hold "{out}", or the loop never ends.
std::string Subst(std::string text, const std::string& out) {
  for (size_t p; (p = text.find("{out}")) != std::string::npos;) text.replace(p, 5, out);
  return text;
}

class OutputSettingsTest : public ConsoleRunTest, public testing::WithParamInterface<OutputCase> {};

// `out` is the output folder without its final '/', so cases can write the path with or without
// it; the echo comes between the two database lines and the export line.
TEST_P(OutputSettingsTest, EchoedAndPassedToTheExport) {
  const OutputCase& c = GetParam();
  std::string out = OutFolder();
  out.pop_back();
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  WriteScript("[Database]\nPath=" + DbFolder() + "\nName=Sales\n[Output]\n" + Subst(c.Output, out) +
              "[Tables]\nPeople=Live\n");
  EXPECT_EQ(Run({"run.vdr"}), kExitDone);
  std::vector<std::string> expected = Head("run.vdr");
  expected.push_back("Database Path: " + DbFolder());
  expected.push_back("Database Name: Sales");
  for (const std::string& line : c.Echo) expected.push_back(Subst(line, out));
  expected.push_back("Exporting Table: People=Live");
  EXPECT_EQ(Log(), Lines(expected));
  EXPECT_EQ(detest::ReadFile(OutFolder() + c.File), c.Content);
  EXPECT_EQ(err_, "");
}

// EchoWith's index picks the line: 0 dates, 1 output path, 2 qualifier, 3 delimiter, 4 file type,
// 5 null string, 6 null number.
const std::vector<std::string> kDefaultEcho = {
    "Dates: B",      "Output Path: {out}/", "Text Qualifier: ", "Delimiter: ,",
    "File Type: csv", "Null String: ~~~",   "Null Number: 0"};

// The defaults with one line replaced, for cases that change a single setting.
std::vector<std::string> EchoWith(size_t index, const std::string& line) {
  std::vector<std::string> echo = kDefaultEcho;
  echo[index] = line;
  return echo;
}

// The default echo with the lines of the new keys after "Null Number: ".
std::vector<std::string> EchoPlus(std::vector<std::string> echo, const std::vector<std::string>& more) {
  // The new keys are echoed after the seven old lines, in the order Encoding, Quoting, Deleted
  // Column.
  echo.insert(echo.end(), more.begin(), more.end());
  return echo;
}

// Dates echoes its first letter in capitals ("american" gives A, "Isolde" I), but "iso" gives ISO;
// an empty value keeps the default; a longer delimiter keeps its first character; a longer
// qualifier is echoed whole but only its first character quotes, and only header names, while data
// keeps '"'; "0 ;x" is not 0, so nulls become blank; Null is only echoed; a FileType comment
// becomes part of the file's name; UTF-8-BOM puts the byte order mark first.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSettingsTest,
    testing::Values(
        OutputCase{"Defaults", "Path={out}/\n", kDefaultEcho, "People.csv", kPeopleLive},
        OutputCase{"DatesInSmallLetters", "Dates=american\nPath={out}/\n", EchoWith(0, "Dates: A"), "People.csv",
                   kPeopleLive},
        OutputCase{"DatesMetric", "Dates=Metric\nPath={out}/\n", EchoWith(0, "Dates: M"), "People.csv",
                   kPeopleLive},
        OutputCase{"DatesEmpty", "Dates=\nPath={out}/\n", EchoWith(0, "Dates: B"), "People.csv", kPeopleLive},
        OutputCase{"OutputPathWithoutSlash", "Path={out}\n", kDefaultEcho, "People.csv", kPeopleLive},
        OutputCase{"DelimiterSemicolon", "Path={out}/\nDelimiter=;\n", EchoWith(3, "Delimiter: ;"), "People.csv",
                   "\"Name\";\"Age\"\r\n\"Ann\";0\r\n\"Bob\";42\r\n"},
        OutputCase{"DelimiterEmpty", "Path={out}/\nDelimiter=\n", kDefaultEcho, "People.csv", kPeopleLive},
        OutputCase{"DelimiterLonger", "Path={out}/\nDelimiter=|;x\n", EchoWith(3, "Delimiter: |"), "People.csv",
                   "\"Name\"|\"Age\"\r\n\"Ann\"|0\r\n\"Bob\"|42\r\n"},
        OutputCase{"TextQualifierGiven", "Path={out}/\nTextQualifier=#\n", EchoWith(2, "Text Qualifier: #"),
                   "People.csv", "#Name#,#Age#\r\n\"Ann\",0\r\n\"Bob\",42\r\n"},
        OutputCase{"TextQualifierLonger", "Path={out}/\nTextQualifier=#!\n", EchoWith(2, "Text Qualifier: #!"),
                   "People.csv", "#Name#,#Age#\r\n\"Ann\",0\r\n\"Bob\",42\r\n"},
        OutputCase{"TextQualifierEmpty", "Path={out}/\nTextQualifier=\n", kDefaultEcho, "People.csv", kPeopleLive},
        OutputCase{"NullNumberBlank", "Path={out}/\nNullNumber=Blank\n", EchoWith(6, "Null Number: Blank"),
                   "People.csv", "\"Name\",\"Age\"\r\n\"Ann\",\r\n\"Bob\",42\r\n"},
        OutputCase{"NullNumberSmallBlank", "Path={out}/\nNullNumber=blank\n", EchoWith(6, "Null Number: blank"),
                   "People.csv", "\"Name\",\"Age\"\r\n\"Ann\",\r\n\"Bob\",42\r\n"},
        OutputCase{"NullNumberZeroWithComment", "Path={out}/\nNullNumber=0 ;x\n", EchoWith(6, "Null Number: 0 ;x"),
                   "People.csv", "\"Name\",\"Age\"\r\n\"Ann\",\r\n\"Bob\",42\r\n"},
        OutputCase{"NullNumberZero", "Path={out}/\nNullNumber=0\n", kDefaultEcho, "People.csv", kPeopleLive},
        OutputCase{"NullEchoedOnly", "Path={out}/\nNull=NULL\n", EchoWith(5, "Null String: NULL"), "People.csv",
                   kPeopleLive},
        OutputCase{"DatesIso", "Dates=iso\nPath={out}/\n", EchoWith(0, "Dates: ISO"), "People.csv", kPeopleLive},
        OutputCase{"DatesIsoWordOnly", "Dates=Isolde\nPath={out}/\n", EchoWith(0, "Dates: I"), "People.csv",
                   kPeopleLive},
        OutputCase{"EncodingUtf8", "Path={out}/\nEncoding=utf-8\n", EchoPlus(kDefaultEcho, {"Encoding: UTF-8"}),
                   "People.csv", kPeopleLive},
        OutputCase{"EncodingUtf8Bom", "Path={out}/\nEncoding=UTF-8-BOM\n",
                   EchoPlus(kDefaultEcho, {"Encoding: UTF-8-BOM"}), "People.csv", std::string("\xEF\xBB\xBF") + kPeopleLive},
        OutputCase{"AllNewKeysInTableOrder",
                   "DeletedColumn=yes\nQuoting=rfc4180\nEncoding=UTF-8\nDates=ISO\nPath={out}/\n",
                   EchoPlus(EchoWith(0, "Dates: ISO"), {"Encoding: UTF-8", "Quoting: RFC4180", "Deleted Column: Yes"}),
                   "People.csv", kPeopleLive},
        OutputCase{"FileTypeWithComment", "Path={out}/\nFileType=txt ;default csv\n",
                   EchoWith(4, "File Type: txt ;default csv"), "People.txt ;default csv", kPeopleLive}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.Name); });

// Each unknown value, and each delimiter the new keys cannot take, ends the run before any export,
// with the same message in the log and on standard error.
TEST_F(ConsoleRunTest, NewKeysWithUnknownValuesAreRefusedBeforeAnyExport) {
  struct Case {
    const char* Name;
    std::string Database, Output;
    std::vector<std::string> Errors;
  };
  // The accepted code pages, in the order the message lists them.
  const std::string pages = "437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 1250, 1251, 1252, "
                            "1253, 1254, 1255, 1256, 1257, 1258";
  const Case cases[] = {
      {"code page", "CodePage=1200\n", "", {"Error: CodePage 1200 is not known; it takes " + pages + "."}},
      {"encoding", "", "Encoding=latin1\n", {"Error: Encoding latin1 is not known; it takes UTF-8 or UTF-8-BOM."}},
      {"quoting", "", "Quoting=yes\n", {"Error: Quoting yes is not known; it takes RFC4180."}},
      {"deleted column", "", "DeletedColumn=1\n", {"Error: DeletedColumn 1 is not known; it takes Yes or No."}},
      {"quote delimiter", "", "Delimiter=\"\"\"\nQuoting=RFC4180\n",
       {"Error: Delimiter cannot be a double quote, CR or LF with Encoding, Quoting, Dates=ISO or DeletedColumn."}},
      {"high delimiter", "", "Delimiter=\xA7\nEncoding=UTF-8\n",
       {"Error: Delimiter must be an ASCII character (0 to 127) with Encoding."}},
  };
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The output folder is emptied per case, so a People.csv found afterwards could only come from
    // this case.
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    WriteScript("[Database]\nPath=" + DbFolder() + "\nName=Sales\n" + c.Database + "[Output]\nPath=" + OutFolder() +
                "\n" + c.Output + "[Tables]\nPeople=Live\n");
    EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
    const std::string log = Log();
    for (const std::string& e : c.Errors) {
      EXPECT_NE(log.find("\n" + e + "\n"), std::string::npos) << log;
      EXPECT_NE(err_.find(e), std::string::npos) << err_;
    }
    EXPECT_NE(log.find("\nError reading script.\n"), std::string::npos) << log;
    // No "Exporting Table" line shows the check happens before the export loop starts.
    EXPECT_EQ(log.find("Exporting Table"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(OutFolder() + "People.csv"));
  }
}

// CodePage without Encoding is echoed with a note, and the file is the same as without it.
TEST_F(ConsoleRunTest, CodePageAloneChangesNothingAndSaysSo) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  WriteScript("[Database]\nPath=" + DbFolder() + "\nName=Sales\nCodePage=850\n[Output]\nPath=" + OutFolder() +
              "\n[Tables]\nPeople=Live\n");
  EXPECT_EQ(Run({"run.vdr"}), kExitDone);
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"),
                                Concat(SalesEcho(), {"Code Page: 850 (no effect without Encoding)",
                                                     "Exporting Table: People=Live"}))));
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), kPeopleLive);
}

// The script is UTF-8 with a byte order mark; with CodePage=850 and Encoding=UTF-8 the title and
// form name are converted before matching, so lowercase UTF-8 names find them, ignoring case.
TEST_F(ConsoleRunTest, EncodingMatchesConvertedNamesAndConvertsTheOutput) {
  // "Café" in code page 850 (0x82 is é), a form "Bücher" (0x81 is ü) holding "Müller".
  DatabaseSpec db = SalesDatabase("Caf\x82");
  db.Forms[0].Name = "B\x81" "cher";
  db.Forms[0].Records = {Record(15).Text(1, "M\x81ller").I32(11, 1), Record(15, true).Text(1, "Cy").I32(11, 7)};
  detest::WriteDatabase(DbFolder(), db);
  WriteScript("\xEF\xBB\xBF[Database]\nPath=" + DbFolder() + "\nName=caf\xC3\xA9\nCodePage=850\n[Output]\nPath=" +
              OutFolder() + "\nEncoding=UTF-8\nQuoting=RFC4180\nDeletedColumn=Yes\n[Tables]\nb\xC3\xBC" "cher=All\n");
  EXPECT_EQ(Run({"run.vdr"}), kExitDone) << err_;
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"),
                                {"Database Path: " + DbFolder(), "Database Name: caf\xC3\xA9", "Dates: B",
                                 "Output Path: " + OutFolder(), "Text Qualifier: ", "Delimiter: ,", "File Type: csv",
                                 "Null String: ~~~", "Null Number: 0", "Code Page: 850", "Encoding: UTF-8",
                                 "Quoting: RFC4180", "Deleted Column: Yes", "Exporting Table: b\xC3\xBC" "cher=All"})));
  // DeletedColumn=Yes adds "_deleted" as 0 or 1; the All entry keeps the deleted Cy, and the text
  // comes out converted to UTF-8.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "b\xC3\xBC" "cher.csv"),
            "\"Name\",\"Age\",\"_deleted\"\r\n\"M\xC3\xBCller\",1,0\r\n\"Cy\",7,1\r\n");
}

// ---- Locating the database ------------------------------------------------------------

TEST_F(ConsoleRunTest, NameDifferingOnlyInLetterCaseIsLocated) {
  // Names match ignoring letter case; the echo keeps the script's spelling.
  detest::WriteDatabase(DbFolder(), SalesDatabase("Sales Db"));
  WriteScript(SalesScript("People=Live\n", "sALES dB"));
  EXPECT_EQ(Run({"run.vdr"}), kExitDone);
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), Concat(SalesEcho("sALES dB"), {"Exporting Table: People=Live"}))));
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), kPeopleLive);
}

// Three databases share one folder, each with its own dictionary and form files; the second's
// dictionary name is in lower case.
TEST_F(ConsoleRunTest, DatabaseIsIdentifiedByNameAmongSeveralInOneFolder) {
  DatabaseSpec first = SalesDatabase("First");
  first.Forms = {PeopleForm("PEOPLE1.DBM")};
  first.Forms[0].Records = {Record(15).Text(1, "One").I32(11, 1)};
  DatabaseSpec second = SalesDatabase("Second");
  second.DictionaryFile = "rdrrbaaa.dbm";
  second.Forms = {PeopleForm("PEOPLE2.DBM")};
  second.Forms[0].Records = {Record(15).Text(1, "Two").I32(11, 2)};
  DatabaseSpec third = SalesDatabase("Third");
  third.DictionaryFile = "RDRRCAAA.DBM";
  third.Forms = {PeopleForm("PEOPLE3.DBM")};
  third.Forms[0].Records = {Record(15).Text(1, "Three").I32(11, 3)};
  for (const DatabaseSpec& db : {first, second, third}) detest::WriteDatabase(DbFolder(), db);
  // Names that look like a dictionary but do not match the pattern.
  detest::WriteFile(DbFolder() + "RDRRAAAB.DBM", detest::DictionaryBytes(SalesDatabase("Second")));
  detest::WriteFile(DbFolder() + "RDRRAAAA.DBM.bak", detest::DictionaryBytes(SalesDatabase("Second")));

  WriteScript(SalesScript("People=Live\n", "second"));
  EXPECT_EQ(Run({"run.vdr"}), kExitDone);
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), Concat(SalesEcho("second"), {"Exporting Table: People=Live"}))));
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "\"Name\",\"Age\"\r\n\"Two\",2\r\n");
}

struct NotLocatedCase {
  const char* Name;
  std::string Title;      // title of the database written to db/ ("": none written)
  std::string Script;     // the script's Name
  std::string SubFolder;  // appended to the database folder in the script
};

// Names must match whole: a different '_' or an added "2" locates nothing, and neither does an
// empty or missing folder.
TEST_F(ConsoleRunTest, DatabaseNotLocated) {
  const NotLocatedCase cases[] = {
      {"no dictionary in the folder", "", "Sales", ""},
      {"folder does not exist", "Sales", "Sales", "missing/"},
      {"other character differs", "Sales-Db", "Sales_Db", ""},
      {"trailing text differs", "Sales", "Sales2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own database folder, so a database written by one case cannot be found by
    // the next.
    detest::TempFolder db;
    if (!c.Title.empty()) detest::WriteDatabase(db.Path(), SalesDatabase(c.Title));
    const std::string folder = db.Path() + c.SubFolder;
    WriteScript("[Database]\nPath=" + folder + "\nName=" + c.Script + "\n[Output]\nPath=" + OutFolder() +
                "\n[Tables]\nPeople=Live\n");
    EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
    EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"),
                                  {"Database Path: " + folder, "Database Name: " + c.Script, "Dates: B",
                                   "Output Path: " + OutFolder(), "Text Qualifier: ", "Delimiter: ,",
                                   "File Type: csv", "Null String: ~~~", "Null Number: 0",
                                   "Error locating database."})));
    EXPECT_FALSE(fs::exists(OutFolder() + "People.csv"));
  }
}

TEST_F(ConsoleRunTest, DamagedDictionaryWhileLocatingEndsTheRunNamingTheFile) {
  const std::string good = detest::DictionaryBytes(SalesDatabase());
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(2009);
  std::string noise(300, '\0');
  for (char& ch : noise) ch = static_cast<char>(random() & 0xFF);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"ten bytes", good.substr(0, 10)},
      {"header only", good.substr(0, 40)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"random bytes", noise},
      {"header of random bytes with a valid start", good.substr(0, 3) + noise},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The damaged file takes the name the default dictionary has, so locating reads it.
    detest::WriteFile(DbFolder() + "RDRRAAAA.DBM", bytes);
    WriteScript(SalesScript("People=Live\n"));
    EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
    EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), Concat(SalesEcho(), {"Error locating database."}))));
    // The log keeps the one line; standard error says which file and what is wrong
    // (a header that reads as another database's is no error: it is simply not the one).
    if (std::string(name) != "header of random bytes with a valid start")
      EXPECT_EQ(err_.rfind("Error locating database: " + DbFolder() + "RDRRAAAA.DBM: ", 0), 0u) << err_;
    // A file too short is no system error: no "(error 5: ...)" of a system that saw none.
    EXPECT_EQ(err_.find("(error "), std::string::npos) << err_;
    // The shortness message is expected only for prefixes of the good dictionary of at most 40
    // bytes: empty, ten bytes and header only.
    if (bytes.size() < good.size() && std::string(name) != "random bytes" && bytes.size() <= 40)
      EXPECT_NE(err_.find("file is shorter than"), std::string::npos) << err_;
  }
}

// ---- The export loop ------------------------------------------------------------

TEST_F(ConsoleRunTest, TablesSectionWithoutKeysExportsNothing) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  // An empty [Tables] section, or one with only a ';' comment line, exports nothing and the run
  // ends done.
  for (const char* tables : {"", "; nothing to export\n"}) {
    SCOPED_TRACE(tables);
    WriteScript(SalesScript(tables));
    EXPECT_EQ(Run({"run.vdr"}), kExitDone);
    EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), SalesEcho())));
  }
  // No [Tables] section at all.
  WriteScript("[Database]\nPath=" + DbFolder() + "\nName=Sales\n[Output]\nPath=" + OutFolder() + "\n");
  EXPECT_EQ(Run({"run.vdr"}), kExitDone);
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), SalesEcho())));
  // With no table entries, no output file is created at all.
  EXPECT_TRUE(fs::is_empty(OutFolder()));
}

// Entries run in script order; a missing form is logged after its own export line, leaves an empty
// Nothing.csv and makes the run incomplete, while later entries still export.
TEST_F(ConsoleRunTest, FullRunExportsInEntryOrderAndReportsMissingTable) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  WriteScript(SalesScript("People=All\nNothing=All\norders=\n"));
  EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
  EXPECT_EQ(Log(), "VeldruneCL run.vdr\n"
                   "Processed: STAMP\n"
                   "Script: " + ProgramFolder() + "run.vdr\n"
                   "Database Path: " + DbFolder() + "\n"
                   "Database Name: Sales\n"
                   "Dates: B\n"
                   "Output Path: " + OutFolder() + "\n"
                   "Text Qualifier: \n"
                   "Delimiter: ,\n"
                   "File Type: csv\n"
                   "Null String: ~~~\n"
                   "Null Number: 0\n"
                   "Exporting Table: People=All\n"
                   "Exporting Table: Nothing=All\n"
                   "Table Nothing=All doesn't exist.\n"
                   "Exporting Table: orders=\n");
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"),
            "\"Name\",\"Age\"\r\n\"Ann\",0\r\n\"Bob\",42\r\n\"Cy\",7\r\n");
  EXPECT_EQ(detest::ReadFile(OutFolder() + "Nothing.csv"), "");
  // "orders=" finds Orders ignoring case and exports its live records, and the file takes the
  // entry's spelling.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "orders.csv"), "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");
  EXPECT_EQ(out_, "");
  // Only the missing form reaches standard error; the log line keeps the script's entry.
  EXPECT_EQ(err_, "Error: the database has no form Nothing\n");
}

// A form whose name holds a character that Windows does not allow in a file
// name: on Windows the character is left out of the file's name (as '/' is)
// and the log says so; on POSIX the name stays as the original wrote it.
TEST_F(ConsoleRunTest, FormNameWithCharactersWindowsForbidsInFileNames) {
  DatabaseSpec db = SalesDatabase();
  db.Forms[1].Name = "Orders: 2009?";
  detest::WriteDatabase(DbFolder(), db);
  WriteScript(SalesScript("Orders: 2009?=Live\n"));
  EXPECT_EQ(Run({"run.vdr"}), kExitDone) << err_;
  std::vector<std::string> lines = Concat(Head("run.vdr"), Concat(SalesEcho(), {"Exporting Table: Orders: 2009?=Live"}));
#ifdef _WIN32
  const std::string file = "Orders 2009.csv";
  // On Windows the note follows the export line; on POSIX no such line is written.
  lines.push_back("Output file: Orders 2009.csv (the characters \" * ? : < > | are left out of file names on Windows)");
#else
  const std::string file = "Orders: 2009?.csv";
#endif
  EXPECT_EQ(Log(), Lines(lines));
  EXPECT_EQ(detest::ReadFile(OutFolder() + file), "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");
  EXPECT_EQ(err_, "");

  // --make-script never writes such an entry without a word on Windows.
  EXPECT_EQ(Run({"--make-script", DbFolder(), "Sales", OutFolder()}), kExitDone);
  // The entry is written with the form's name unchanged either way.
  EXPECT_NE(out_.find("\nOrders: 2009?=Live\n"), std::string::npos) << out_;
#ifdef _WIN32
  EXPECT_NE(out_.find("; Orders: 2009?: written to Orders 2009.csv (the characters"), std::string::npos) << out_;
  EXPECT_EQ(err_, "Warning: the form Orders: 2009? is written to Orders 2009.csv: Windows does not allow \" * ? : < > | "
                  "in file names\n");
#else
  EXPECT_EQ(out_.find("written to"), std::string::npos) << out_;
  EXPECT_EQ(err_, "");
#endif
}

// In [Database] and [Output] the first of two equal keys counts (Sales, ';'); in [Tables] each
// line is an entry.
TEST_F(ConsoleRunTest, DuplicateKeysFirstCountsButEveryTableLineIsExported) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  WriteScript("[Database]\nPath=" + DbFolder() + "\nName=Sales\nName=Other\n[Output]\nPath=" + OutFolder() +
              "\nDelimiter=;\nDelimiter=|\n[Tables]\nPeople=Live\nPeople=All\n");
  // Both lines count; the second would replace the first one's file, so it is refused.
  EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
  std::vector<std::string> echo = SalesEcho();
  // Index 5 of SalesEcho is the delimiter line.
  echo[5] = "Delimiter: ;";
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"),
                                Concat(echo, {"Exporting Table: People=Live", "Exporting Table: People=All"}))));
  // Only the first entry's output exists; the second, writing the same file, is refused.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "\"Name\";\"Age\"\r\n\"Ann\";0\r\n\"Bob\";42\r\n");
  EXPECT_EQ(err_, "Error: the output file " + OutFolder() +
                      "People.csv is already the output of the entry People=Live: entry People=All not exported\n");
}

TEST_F(ConsoleRunTest, OutputFileThatCannotBeCreatedIsShownAndTheLoopGoesOn) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  const std::string missing = root_.File("no folder/");
  WriteScript("[Database]\nPath=" + DbFolder() + "\nName=Sales\n[Output]\nPath=" + missing +
              "\n[Tables]\nPeople=Live\nOrders=Live\n");
  // The short "IO Error" lines go to the process's own standard error, captured here, while err_
  // gets the full sentence.
  testing::internal::CaptureStderr();
  const int status = Run({"run.vdr"});
  const std::string shown = testing::internal::GetCapturedStderr();
  // Each entry fails on its own and the loop goes on, so both export lines are logged.
  EXPECT_EQ(status, kExitIncomplete);
  EXPECT_EQ(shown, "IO Error: 2\nIO Error: 2\n");  // ENOENT, once per entry: the original's message
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"),
                                {"Database Path: " + DbFolder(), "Database Name: Sales", "Dates: B",
                                 "Output Path: " + missing, "Text Qualifier: ", "Delimiter: ,", "File Type: csv",
                                 "Null String: ~~~", "Null Number: 0", "Exporting Table: People=Live",
                                 "Exporting Table: Orders=Live"})));
  // Which form, which file, and why.
  const std::string reason = std::system_category().message(ENOENT);
  EXPECT_EQ(err_, "Error: People: the output file " + missing + "People.csv cannot be created: " +
                      static_cast<char>(std::tolower(reason[0])) + reason.substr(1) + "\nError: Orders: the output file " +
                      missing + "Orders.csv cannot be created: " + static_cast<char>(std::tolower(reason[0])) +
                      reason.substr(1) + "\n");
}

TEST_F(ConsoleRunTest, MissingDefinitionFileEndsTheRunWithErrorNamingIt) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  // The People form's definition file is removed, so its export fails.
  ASSERT_TRUE(fs::remove(DbFolder() + "PEOPLE.tdf"));
  WriteScript(SalesScript("Orders=Live\nPeople=Live\nOrders=All\n"));
  // A missing definition file ends the whole run with kExitError: the second Orders entry is never
  // logged.
  EXPECT_EQ(Run({"run.vdr"}), kExitError);
  EXPECT_EQ(err_.rfind("Error: ", 0), 0u) << err_;
  EXPECT_NE(err_.find(DbFolder() + "PEOPLE.tdf"), std::string::npos) << err_;
  EXPECT_EQ(err_.back(), '\n');
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), Concat(SalesEcho(), {"Exporting Table: Orders=Live",
                                                                       "Exporting Table: People=Live"}))));
  EXPECT_EQ(detest::ReadFile(OutFolder() + "Orders.csv"), "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");
  // People.csv exists but is empty: the file is created before the failure.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "");
}

TEST_F(ConsoleRunTest, SystemFormNeedsDEPathWhichTheConsoleNeverSets) {
  DatabaseSpec db = SalesDatabase();
  FormSpec users = OrdersForm();
  users.Name = "Users";
  users.FileName = "USERS.DBM";
  // A system form needs DEPath, which the console run never sets.
  users.SystemForm = true;
  db.Forms.push_back(users);
  detest::WriteDatabase(DbFolder(), db);
  WriteScript(SalesScript("Users=Live\nPeople=Live\n"));
  EXPECT_EQ(Run({"run.vdr"}), kExitError);
  // The first entry ends the run, so People is never reached.
  EXPECT_EQ(err_, "Error: DEPath is not defined\n");
  EXPECT_EQ(Log(), Lines(Concat(Head("run.vdr"), Concat(SalesEcho(), {"Exporting Table: Users=Live"}))));
  EXPECT_FALSE(fs::exists(OutFolder() + "People.csv"));
}

}  // namespace

// Relative folders in a script are taken from the current folder at the start, and the run must
// leave that folder current when it ends.
TEST_F(ConsoleRunTest, RelativeFoldersAreTakenFromTheStartFolder) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  WriteScript("[Database]\nPath=db\nName=Sales\n[Output]\nPath=out\n[Tables]\nPeople=Live\n");
  ASSERT_TRUE(plat::SetCurrentFolder(root_.Path()));
  std::vector<std::string> all = {"VeldruneCL", "run.vdr"};
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunConsole(all, "VeldruneCL run.vdr", in, out, err), kExitDone) << err.str();
  // GetCurrentFolder gives no final '/', so one is added for the comparison.
  EXPECT_EQ(plat::GetCurrentFolder() + "/", root_.Path());
  // The log echoes the folders as written in the script.
  EXPECT_NE(Log().find("\nDatabase Path: db/\n"), std::string::npos);
  EXPECT_NE(Log().find("\nOutput Path: out/\n"), std::string::npos);
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), kPeopleLive);
}

TEST_F(ConsoleRunTest, MissingDataFileIsReportedNotPassedOffAsDone) {
  DatabaseSpec db = SalesDatabase();
  // The People form is written without its data file.
  db.Forms[0].WriteDataFile = false;
  detest::WriteDatabase(DbFolder(), db);
  WriteScript(SalesScript("People=Live\norders=\n"));
  EXPECT_EQ(Run({"run.vdr"}), kExitIncomplete);
  // People.csv gets the header only; the next entry still exports fully.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "\"Name\",\"Age\"\r\n");
  EXPECT_EQ(detest::ReadFile(OutFolder() + "orders.csv"), "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");
  // The error names the form, then the file that could not be opened, and the run ends incomplete,
  // not done.
  EXPECT_EQ(err_.rfind("Error: the data file of People cannot be opened: ", 0), 0u) << err_;
  EXPECT_NE(err_.find(DbFolder() + "PEOPLE.DBM"), std::string::npos) << err_;
}
