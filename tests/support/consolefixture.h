// The fixture of the tests that run the console: a temporary folder holding a
// program folder (prog/, where a script named without a folder is looked for),
// a log folder (logs/), a database folder (db/) and an output folder (out/);
// the environment points at them for the test and the start folder is current
// again afterwards. Runs the console as main does, with a script or arguments,
// and reads back its log and its outputs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/environment.h"
#include "dewriter.h"

class ConsoleFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string ProgramFolder() const { return root_.File("prog/"); }
  std::string DbFolder() const { return root_.File("db/"); }
  std::string OutFolder() const { return root_.File("out/"); }
  std::string LogPath() const { return root_.File("logs/VeldruneCL.log"); }

  // Runs the console with `args` (the first is the program) and `commandLine`,
  // `input` on standard input; keeps what it printed in out_ and err_ and what
  // it left of its input in unread_. The start folder must be current again.
  int RunArgs(const std::vector<std::string>& args, const std::string& commandLine, const std::string& input = "");
  // Writes `script` as run.vdr into the program folder and runs "VeldruneCL run.vdr".
  int RunScript(const std::string& script);
  // A script for the database `name` in db/ with output into out/: `database`
  // and `output` are further lines of [Database] and [Output].
  std::string Script(const std::string& name, const std::string& tables, const std::string& output = "",
                     const std::string& database = "") const;

  // The log lines after "Null Number: " (the end of the script's echo).
  std::vector<std::string> LogTail() const;
  // The names of the files in the output folder, sorted.
  std::vector<std::string> OutFiles() const;
  // The bytes of the output file `name`.
  std::string Output(const std::string& name) const { return detest::ReadFile(OutFolder() + name); }

  detest::TempFolder root_;
  TEnvironment saved_;
  std::string startFolder_;
  std::string out_, err_, unread_;

 private:
  bool prepared_ = false;  // SetUp ran (a test skipped before it leaves nothing to restore)
};
