// The console sessions that README.md shows (its ```console blocks) are run
// against the bundled sample, command by command, and what each prints must be
// what the README says: the README is read here, so that it cannot drift from
// the program. A line " ..." in a shown output stands for lines left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/consolerun.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "common/platform.h"
#include "console/terminal.h"

namespace {

namespace fs = std::filesystem;

const char kProgram[] = "build/bin/Veldrune2009CL";

// One "$ command" of a session and the lines it prints.
struct TShownCommand {
  std::string Command;
  std::vector<std::string> Output;
};

// The commands of every ```console block of `readme`, in order.
std::vector<TShownCommand> ShownCommands(const std::string& readme) {
  std::vector<TShownCommand> commands;
  std::istringstream in(readme);
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (!inBlock) {
      inBlock = line == "```console";
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      inBlock = false;
    } else if (line.rfind("$ ", 0) == 0) {
      commands.push_back(TShownCommand{line.substr(2), {}});
    } else if (!commands.empty()) {
      commands.back().Output.push_back(line);
    }
  }
  // The blank line before the next command belongs to no output.
  for (TShownCommand& c : commands) {
    while (!c.Output.empty() && c.Output.back().empty()) c.Output.pop_back();
  }
  return commands;
}

// The words of a shell command: blanks between words, double quotes around
// parts of one, $PWD standing for `pwd`.
std::vector<std::string> Words(const std::string& command, const std::string& pwd) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (command.compare(i, 4, "$PWD") == 0) {
      word += pwd;
      i += 3;
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether `actual` holds the lines `shown` in order: each run of shown lines
// between " ..." lines whole and in one piece, the first at the start and the
// last at the end.
bool ShowsAsPrinted(const std::vector<std::string>& shown, const std::vector<std::string>& actual) {
  std::vector<std::vector<std::string>> runs(1);
  for (const std::string& line : shown) {
    if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')) == "...") {
      runs.emplace_back();
    } else {
      runs.back().push_back(line);
    }
  }
  if (runs.size() == 1) return shown == actual;
  size_t at = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::vector<std::string>& run = runs[r];
    size_t found = at;
    auto matchesAt = [&](size_t p) {
      return p + run.size() <= actual.size() && std::equal(run.begin(), run.end(), actual.begin() + p);
    };
    if (r == 0) {
      if (!matchesAt(0)) return false;
    } else if (r + 1 == runs.size()) {
      if (actual.size() < run.size() || actual.size() - run.size() < at) return false;
      found = actual.size() - run.size();
      if (!matchesAt(found)) return false;
    } else {
      while (found < actual.size() && !matchesAt(found)) ++found;
      if (found >= actual.size()) return false;
    }
    at = found + run.size();
  }
  return true;
}

bool OutputIsTerminal(TStandardStream stream) { return stream == TStandardStream::Output; }
// As every other test of the console has it.
bool NoTerminal(TStandardStream) { return false; }

class ReadmeTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    fs::create_directories(root_.File("work"));
    // The session runs in the repository's root: examples/ is the bundled one.
    const fs::path sample = fs::path(VELDRUNE_SAMPLE_FOLDER).parent_path();
    fs::create_directory_symlink(sample.parent_path(), root_.File("work/examples"));
    // What a person sees at a terminal: the summary lines, no progress line (a
    // run of the sample is too short for one).
    SetTerminalHook(OutputIsTerminal);
  }
  void TearDown() override {
    SetTerminalHook(NoTerminal);
    ConsoleFixture::TearDown();
  }

  // Runs one command line of the README in the work folder; what it prints,
  // with the work folder's place for /tmp/ shown as /tmp/ again.
  std::string RunShown(const std::string& command) {
    const std::string work = root_.File("work");
    const std::string tmp = root_.File("tmp/");
    std::string printed;
    std::string rest = command;
    while (!rest.empty()) {
      const size_t and_ = rest.find(" && ");
      const std::string part = rest.substr(0, and_);
      rest = and_ == std::string::npos ? std::string() : rest.substr(and_ + 4);
      std::vector<std::string> words = Words(part, work);
      for (std::string& w : words) {
        if (w.rfind("/tmp/", 0) == 0 && w.rfind(work, 0) != 0) w = tmp + w.substr(5);
      }
      if (words.size() >= 2 && words[0] == "mkdir" && words[1] == "-p") {
        for (size_t i = 2; i < words.size(); ++i) fs::create_directories(words[i]);
        continue;
      }
      if (words.empty() || words[0] != kProgram) {
        ADD_FAILURE() << "a README command this test cannot run: " << part;
        return printed;
      }
      std::string into;  // "> file"
      if (words.size() >= 2 && words[words.size() - 2] == ">") {
        into = words.back();
        words.resize(words.size() - 2);
      }
      words[0] = "Veldrune2009CL";
      plat::SetCurrentFolder(work);
      std::istringstream in;
      std::ostringstream out, err;
      const int status = RunConsole(words, part, in, out, err);
      plat::SetCurrentFolder(startFolder_);
      EXPECT_EQ(status, kExitDone) << part << "\n" << err.str();
      EXPECT_EQ(err.str(), "") << part;
      if (into.empty()) {
        printed += out.str();
      } else {
        detest::WriteFile(fs::path(into).is_absolute() ? into : work + "/" + into, out.str());
      }
    }
    for (size_t p; (p = printed.find(tmp)) != std::string::npos;) printed.replace(p, tmp.size(), "/tmp/");
    return printed;
  }
};

TEST_F(ReadmeTest, EveryConsoleSessionPrintsWhatTheReadmeShows) {
  const std::string readme = detest::ReadFile(VELDRUNE_README_FILE);
  const std::vector<TShownCommand> commands = ShownCommands(readme);
  ASSERT_GE(commands.size(), 5u) << "the README's sessions were not found";
  for (const TShownCommand& c : commands) {
    SCOPED_TRACE(c.Command);
    const std::string printed = RunShown(c.Command);
    std::string shown;
    for (const std::string& line : c.Output) shown += line + "\n";
    EXPECT_TRUE(ShowsAsPrinted(c.Output, Lines(printed))) << "README shows:\n" << shown << "printed:\n" << printed;
  }
}

// The lines of the first ``` block after the README line that holds `after`.
std::vector<std::string> BlockAfter(const std::string& readme, const std::string& after) {
  std::vector<std::string> block;
  const size_t at = readme.find(after);
  if (at == std::string::npos) return block;
  std::istringstream in(readme.substr(readme.find('\n', at) + 1));
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
    } else if (inBlock) {
      block.push_back(line);
    }
  }
  return block;
}

TEST_F(ReadmeTest, TheWorkedExampleOfTheNewerKeysShowsTheFileItWrites) {
  const std::string readme = detest::ReadFile(VELDRUNE_README_FILE);
  const std::vector<std::string> shown = BlockAfter(readme, "and `Customers.csv` reads");
  ASSERT_FALSE(shown.empty()) << "the README's example was not found";
  const fs::path examples = fs::path(VELDRUNE_SAMPLE_FOLDER).parent_path().parent_path();
  std::string script = detest::ReadFile((examples / "modern.vdr").string());
  script.replace(script.find("@DATABASE@"), 10, VELDRUNE_SAMPLE_FOLDER);
  script.replace(script.find("@OUTPUT@"), 8, root_.File("work/"));
  detest::WriteFile(root_.File("modern.vdr"), script);
  SetTerminalHook(NoTerminal);
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(RunConsole({"Veldrune2009CL", root_.File("modern.vdr")}, "Veldrune2009CL", in, out, err), kExitDone)
      << err.str();
  std::string written = detest::ReadFile(root_.File("work/Customers.csv"));
  for (size_t p; (p = written.find("\r\n")) != std::string::npos;) written.replace(p, 2, "\n");
  EXPECT_EQ(Lines(written), shown);
}

TEST(ReadmeSessionTest, ElidedLinesStandForAnyLinesBetweenTheShownOnes) {
  const std::vector<std::string> printed = {"a", "b", "c", "d", "e"};
  EXPECT_TRUE(ShowsAsPrinted({"a", " ...", "c", " ...", "e"}, printed));
  EXPECT_TRUE(ShowsAsPrinted({"a", "b", " ...", "e"}, printed));
  EXPECT_FALSE(ShowsAsPrinted({"a", " ...", "d"}, printed));   // the last shown line is the last printed
  EXPECT_FALSE(ShowsAsPrinted({"b", " ...", "e"}, printed));   // and the first the first
  EXPECT_FALSE(ShowsAsPrinted({"a", " ...", "d", "c", " ...", "e"}, printed));
  EXPECT_FALSE(ShowsAsPrinted({"a", "b", "c", "d"}, printed));  // without " ..." every line
  EXPECT_TRUE(ShowsAsPrinted({}, {}));
}

}  // namespace
