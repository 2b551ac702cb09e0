/*
 * Prepares the folders and the global Environment for the console tests, runs the console in
 * process on string streams, and reads back its log and outputs. SetUp saves Environment and the
 * current folder before changing either; TearDown restores both, but only once SetUp has run.
 * RunArgs runs the console as main would, then checks that the run left the start folder current.
 */
#include "consolefixture.h"

#include <filesystem>
#include <iterator>
#include <sstream>

#include "common/platform.h"
#include "console/consolerun.h"

namespace fs = std::filesystem;

void ConsoleFixture::SetUp() {
  saved_ = Environment;
  startFolder_ = plat::GetCurrentFolder();
  prepared_ = true;
  for (const char* sub : {"prog", "logs", "db", "out"}) fs::create_directories(root_.File(sub));
  Environment.ProgramPath = ProgramFolder();
  Environment.ProgramName = "Veldrune2009CL";
  Environment.UserAppDataPath = root_.File("logs/");
}

void ConsoleFixture::TearDown() {
  if (!prepared_) return;
  plat::SetCurrentFolder(startFolder_);
  Environment = saved_;
}

int ConsoleFixture::RunArgs(const std::vector<std::string>& args, const std::string& commandLine,
                            const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunConsole(args, commandLine, in, out, err);
  out_ = out.str();
  err_ = err.str();
  // Whatever the console did not consume of `input` stays in the stream and is kept in unread_.
  unread_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_EQ(plat::GetCurrentFolder(), startFolder_) << "start folder not restored";
  return status;
}

int ConsoleFixture::RunScript(const std::string& script) {
  detest::WriteFile(ProgramFolder() + "run.vdr", script);
  return RunArgs({"VeldruneCL", "run.vdr"}, "VeldruneCL run.vdr");
}

std::string ConsoleFixture::Script(const std::string& name, const std::string& tables, const std::string& output,
                                   const std::string& database) const {
  return "[Database]\nPath=" + DbFolder() + "\nName=" + name + "\n" + database + "[Output]\nPath=" + OutFolder() +
         "\n" + output + "[Tables]\n" + tables;
}

std::vector<std::string> ConsoleFixture::LogTail() const {
  std::istringstream log(detest::ReadFile(LogPath()));
  std::vector<std::string> lines;
  bool after = false;
  for (std::string line; std::getline(log, line);) {
    if (after) lines.push_back(line);
    // The marker line itself is not kept; only the lines after the first match are.
    after = after || line.rfind("Null Number: ", 0) == 0;
  }
  return lines;
}

std::vector<std::string> ConsoleFixture::OutFiles() const { return detest::FileNames(OutFolder()); }
