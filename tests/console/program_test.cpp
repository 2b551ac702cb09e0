// End-to-end: runs the built Veldrune2009CL program file with its own
// environment (HOME and XDG_DATA_HOME in a temporary folder), no standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dewriter.h"
#include "programfile.h"

namespace {

namespace fs = std::filesystem;

// Status stays -1 unless the child ended through exit.
struct ProgramRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs the program with `args`, standard input on the null device, HOME and
// XDG_DATA_HOME set to folders of `home`, the variables `unset` removed.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const detest::TempFolder& home, const std::vector<std::string>& unset = {}) {
  // Both files are opened with O_TRUNC, so each run overwrites what the previous run left.
  const std::string outPath = home.File("stdout.txt");
  const std::string errPath = home.File("stderr.txt");
  const pid_t pid = fork();
  // Only the child runs this branch; 126 marks a stream that could not be opened and 127 an execv
  // that returned.
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    // The descriptors are moved onto 0, 1 and 2 before execv so the program inherits them.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("HOME", home.File("home").c_str(), 1);
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    // Names are removed after HOME and XDG_DATA_HOME are set, so listing XDG_DATA_HOME in `unset`
    // also drops the value just given.
    for (const std::string& name : unset) unsetenv(name.c_str());
    std::vector<char*> argv;
    // argv[0] is the program path, which the log's first line repeats.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramRun run;
  int wstatus = 0;
  // A child killed by a signal, or a failed fork or wait, leaves Status at -1.
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.Status = WEXITSTATUS(wstatus);
  run.Out = detest::ReadFile(outPath);
  run.Err = detest::ReadFile(errPath);
  return run;
}

// The log without its "Processed: " line's stamp (checked for its length only).
std::string LogWithoutStamp(const std::string& log) {
  const std::string key = "\nProcessed: ";
  const size_t p = log.find(key);
  // When the key is missing, p is npos and end is npos as well, so the log comes back unchanged.
  const size_t end = p == std::string::npos ? p : log.find('\n', p + 1);
  // The stamp is replaced only when the rest of that line is exactly 16 characters; any other
  // length keeps the log as it is, so the comparison against "STAMP" fails.
  if (end == std::string::npos || end - p - key.size() != 16) return log;
  return log.substr(0, p) + "\nProcessed: STAMP" + log.substr(end);
}

class ProgramTest : public testing::Test {
 protected:
  // ASSERT_TRUE in SetUp stops the test before any run when the program file is absent.
  void SetUp() override {
    program_ = ConsoleProgramFile();
    ASSERT_TRUE(fs::exists(program_)) << "program not built: " << program_;
    for (const char* sub : {"home", "data", "db", "out"}) fs::create_directories(temp_.File(sub));
  }
  std::string program_;
  detest::TempFolder temp_;
};

TEST_F(ProgramTest, ScriptRunExportsAndLogs) {
  detest::DatabaseSpec db;
  db.Title = "Shop";
  detest::FormSpec items;
  items.Name = "Items";
  items.FileName = "ITEMS.DBM";
  items.RecordLength = 9;
  detest::FieldSpec name;
  name.Name = "Item Name";
  name.Type = 1;
  name.Length = 8;
  name.StoredSize = 8;
  name.Offset = 1;
  items.Fields = {name};
  // Items=All exports both records, so "Old" reaches the CSV even though it was built with true as
  // the second argument.
  items.Records = {detest::Record(9).Text(1, "Pen"), detest::Record(9, true).Text(1, "Old")};
  db.Forms = {items};
  detest::WriteDatabase(temp_.File("db"), db);
  const std::string script = temp_.File("shop.vdr");
  detest::WriteFile(script, "[Database]\nPath=" + temp_.File("db") + "\nName=SHOP\n[Output]\nPath=" +
                                temp_.File("out") + "\nDelimiter=;\n[Tables]\nItems=All\n");

  const ProgramRun run = RunProgram(program_, {script}, temp_);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "");
  // Settings the script leaves out are logged with their defaults (null string ~~~, null number 0,
  // file type csv), and folder paths gain a trailing slash.
  EXPECT_EQ(LogWithoutStamp(detest::ReadFile(temp_.File("data/VeldruneCL.log"))),
            program_ + " " + script + "\n" +
                "Processed: STAMP\n"
                "Script: " + script + "\n"
                "Database Path: " + temp_.File("db/") + "\n"
                "Database Name: SHOP\n"
                "Dates: B\n"
                "Output Path: " + temp_.File("out/") + "\n"
                "Text Qualifier: \n"
                "Delimiter: ;\n"
                "File Type: csv\n"
                "Null String: ~~~\n"
                "Null Number: 0\n"
                "Exporting Table: Items=All\n");
  // The space in the field name becomes an underscore, every value is quoted, and lines end in CR
  // LF.
  EXPECT_EQ(detest::ReadFile(temp_.File("out/Items.csv")), "\"Item_Name\"\r\n\"Pen\"\r\n\"Old\"\r\n");
}

TEST_F(ProgramTest, HelpWithoutStandardInputDoesNotWait) {
  const ProgramRun run = RunProgram(program_, {}, temp_);
  EXPECT_EQ(run.Status, 0);
  // 32 is the length of the two heading lines, 16 characters each with their newlines.
  EXPECT_EQ(run.Out.substr(0, 32), "VeldruneCL Help\n===============\n");
  // The help screen names the log file on a line indented by four spaces.
  EXPECT_NE(run.Out.find("    " + temp_.File("data/VeldruneCL.log") + "\n"), std::string::npos) << run.Out;
  EXPECT_EQ(LogWithoutStamp(detest::ReadFile(temp_.File("data/VeldruneCL.log"))),
            program_ + "\nProcessed: STAMP\n");
}

TEST_F(ProgramTest, MissingScriptExitsIncomplete) {
  const ProgramRun run = RunProgram(program_, {temp_.File("none.vdr")}, temp_);
  // Exit status 2 marks a run that could not complete because the script yielded nothing.
  EXPECT_EQ(run.Status, 2);
  const std::string log = detest::ReadFile(temp_.File("data/VeldruneCL.log"));
  EXPECT_NE(log.find("Script contains no useful information.\nError reading script.\n"), std::string::npos)
      << log;
}

// Every file and folder below `root`, relative to it, sorted.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  // skip_permission_denied keeps unreadable folders from ending the walk, and any other error ends
  // it quietly with a partial list.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    entries.push_back(fs::relative(it->path(), root).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A packaged program writes only where it must: with a fresh home folder and
// no XDG variables, the help screen makes the log's folder and nothing else
// (no documents folder, nothing under /usr/local).
TEST_F(ProgramTest, FreshHomeGetsTheLogFolderAlone) {
  // A snapshot taken before the run, compared afterwards to show nothing was written there.
  const std::vector<std::string> usrLocal = Tree("/usr/local");
  const ProgramRun run =
      RunProgram(program_, {"/H"}, temp_, {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // With XDG_DATA_HOME unset, the log falls back to HOME/.local/share, and those two folders are
  // the only ones created.
  EXPECT_EQ(Tree(temp_.File("home")),
            (std::vector<std::string>{".local", ".local/share", ".local/share/VeldruneCL.log"}));
  EXPECT_NE(run.Out.find("    " + temp_.File("home/.local/share/VeldruneCL.log") + "\n"), std::string::npos)
      << run.Out;
  EXPECT_EQ(Tree("/usr/local"), usrLocal);
}

}  // namespace
