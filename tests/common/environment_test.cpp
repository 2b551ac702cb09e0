// The environment record: program folder, build stamp, "Environment.ini" paths.
// POSIX folders and separators; the Windows cases are in platform_windows_test.cpp.
#ifndef _WIN32
#include "common/environment.h"

#include <gtest/gtest.h>
#include <time.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "scopedenv.h"
#include "dewriter.h"

namespace {

using detest::TempFolder;

// A program folder with a program file and an optional "Environment.ini";
// HOME, the XDG folders, PATH and the current folder point into a temporary
// folder so that nothing outside it is touched.
class EnvironmentTest : public ::testing::Test {
 protected:
  // tmp_ is declared before the ScopedEnv members, so it is constructed first and its path is
  // ready for their initializers. The data and documents variables get no value here, so the
  // defaults under HOME apply, as the expectations below show.
  EnvironmentTest()
      : home_("HOME", tmp_.Path() + "home"),
        data_("XDG_DATA_HOME", std::nullopt),
        docs_("XDG_DOCUMENTS_DIR", std::nullopt),
        config_("XDG_CONFIG_HOME", tmp_.Path() + "config"),
        path_("PATH", tmp_.Path() + "nobin"),
        lcAll_("LC_ALL", "C") {
    // The locale is reloaded after LC_ALL is set to C so that the new value takes effect.
    plat::ReloadLocale();
    std::filesystem::create_directory(tmp_.Path() + "prog");
    std::filesystem::create_directory(tmp_.Path() + "cwd");
    // The starting folder is saved so the destructor can return to it. The cwd folder is where a
    // relative or empty common path gets its folder made.
    start_ = plat::GetCurrentFolder();
    plat::SetCurrentFolder(tmp_.Path() + "cwd");
  }
  // Members are destroyed after this body in reverse order, so tmp_ is removed last, after the
  // current folder has moved out of it.
  ~EnvironmentTest() override {
    plat::SetCurrentFolder(start_);
    plat::ReloadLocale();
  }

  std::string ProgramPath() const { return tmp_.Path() + "prog/"; }

  // Writes the program file with a last-write time of 31 Dec 1999 23:58 local time.
  std::string WriteProgram() {
    // The program file is empty; only its last-write time matters, as the source of BuildStamp.
    std::string file = tmp_.Write("prog/veldrune", "");
    struct tm lt = {};
    // struct tm counts years from 1900 and months from zero.
    lt.tm_year = 99;
    lt.tm_mon = 11;
    lt.tm_mday = 31;
    lt.tm_hour = 23;
    lt.tm_min = 58;
    // A value of -1 lets mktime decide whether daylight saving applies, so the stamp reads back as
    // the same local time.
    lt.tm_isdst = -1;
    // The access time and the modification time are both set to the same moment.
    struct utimbuf times = {mktime(&lt), mktime(&lt)};
    utime(file.c_str(), &times);
    return file;
  }

  TempFolder tmp_;
  ScopedEnv home_, data_, docs_, config_, path_, lcAll_;
  std::string start_;
};

TEST_F(EnvironmentTest, ProgramFactsAndDefaults) {
  tmp_.Write("prog/Environment.ini", "[Paths]\nCommonAppDataPath=$common\n");
  TEnvironment env;
  FillEnvironment(env, WriteProgram(), 77);
  EXPECT_EQ(env.ProgramPath, ProgramPath());
  EXPECT_EQ(env.ProgramName, "veldrune");
  // The stamp is the program file's local last-write time as year, month and day digits, a colon,
  // then hour and minute digits.
  EXPECT_EQ(env.BuildStamp, "19991231:2358");
  EXPECT_EQ(env.CommonAppDataPath, ProgramPath() + "common/");
  EXPECT_EQ(env.UserAppDataPath, tmp_.Path() + "home/.local/share/");
  EXPECT_EQ(env.DocumentsPath, tmp_.Path() + "home/Documents/");
  // Naming a common folder in the ini makes the Quenlow/Pellmoor folders under it.
  EXPECT_TRUE(plat::IsFolder(ProgramPath() + "common/Quenlow/Pellmoor"));
  EXPECT_FALSE(plat::IsFolder(tmp_.Path() + "home/Documents"));  // the documents folder is not made
  EXPECT_EQ(env.SpreadsheetProgram, "");
  EXPECT_EQ(env.ComputerName, plat::ComputerName());
  // rfind returns size minus 5 only when "C++20" is the last five characters of ToolChain.
  EXPECT_EQ(env.ToolChain.rfind("C++20"), env.ToolChain.size() - 5);
  EXPECT_EQ(env.AppHandle, 77u);
}

TEST_F(EnvironmentTest, MissingProgramFileGivesNoBuildStamp) {
  tmp_.Write("prog/Environment.ini", "[Paths]\nCommonAppDataPath=$\n");
  TEnvironment env;
  // The program path names a file that does not exist: the name is still taken from the path, but
  // with no file to date the stamp stays empty.
  FillEnvironment(env, ProgramPath() + "gone", 0);
  EXPECT_EQ(env.ProgramName, "gone");
  EXPECT_EQ(env.BuildStamp, "");
}

struct PathCase {
  const char* name;
  const char* ini;  // the [Paths] lines
  const char* common;
  const char* user;
  const char* documents;
};

TEST_F(EnvironmentTest, PathsFromEnvironmentIni) {
  // "$P/" stands for the program folder, "$H/" for the home folder in the expectations.
  const PathCase cases[] = {
      {"program-relative", "CommonAppDataPath=$data", "$P/data/", "$H/.local/share/", "$H/Documents/"},
      {"program-relative after a separator", "CommonAppDataPath=$/data", "$P/data/", "$H/.local/share/", "$H/Documents/"},
      {"the program folder itself", "CommonAppDataPath=$", "$P/", "$H/.local/share/", "$H/Documents/"},
      {"one key for both user folders", "CommonAppDataPath=$\nUserAppDataPath=/logs", "$P/", "/logs/", "/logs/"},
      {"no expansion of variables", "CommonAppDataPath=$\nuserappdatapath = %APPDATA%", "$P/", "%APPDATA%/", "%APPDATA%/"},
      {"'$' counts only first", "CommonAppDataPath=$\nUserAppDataPath=/a$b/", "$P/", "/a$b/", "/a$b/"},
      {"quoted with a blank", "CommonAppDataPath=$\nUserAppDataPath=\"/my docs\"", "$P/", "/my docs/", "/my docs/"},
      {"present but empty", "CommonAppDataPath=\nUserAppDataPath=", "", "", ""},
  };
  // rfind with a start position of 0 tests for a prefix. Strings without "$P/" or "$H/", such as
  // "/logs/", are returned unchanged.
  auto expand = [&](std::string s) {
    if (s.rfind("$P/", 0) == 0) return ProgramPath() + s.substr(3);
    if (s.rfind("$H/", 0) == 0) return tmp_.Path() + "home/" + s.substr(3);
    return s;
  };
  const std::string program = WriteProgram();
  // Each case rewrites the ini and fills a fresh TEnvironment, so no value carries over from an
  // earlier case. Together the cases show that a leading '$' means the program folder, and that a
  // trailing separator is added. They also show that key names match in any case and that
  // UserAppDataPath sets DocumentsPath as well.
  for (const PathCase& c : cases) {
    tmp_.Write("prog/Environment.ini", std::string("[Paths]\n") + c.ini + "\n");
    TEnvironment env;
    FillEnvironment(env, program, 0);
    EXPECT_EQ(env.CommonAppDataPath, expand(c.common)) << c.name;
    EXPECT_EQ(env.UserAppDataPath, expand(c.user)) << c.name;
    EXPECT_EQ(env.DocumentsPath, expand(c.documents)) << c.name;
  }
  // With an empty common folder the own folder is made in the current folder.
  EXPECT_TRUE(plat::IsFolder(tmp_.Path() + "cwd/Quenlow/Pellmoor"));
}

TEST_F(EnvironmentTest, WithoutEnvironmentIniOnlyTheUserDataFolderIsMade) {
  TEnvironment env;
  FillEnvironment(env, WriteProgram(), 0);
  // VELDRUNE_LOCALSTATEDIR is a string macro joined with the literal at compile time.
  EXPECT_EQ(env.CommonAppDataPath, VELDRUNE_LOCALSTATEDIR "/lib/");
  EXPECT_EQ(env.UserAppDataPath, tmp_.Path() + "home/.local/share/");
  EXPECT_EQ(env.DocumentsPath, tmp_.Path() + "home/Documents/");
  // The package makes the machine-wide folder; the home folder gets the log's folder alone.
  std::vector<std::string> made;
  // Every entry under home is collected, and then sorted because directory iteration order is
  // unspecified.
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_.Path() + "home"))
    made.push_back(e.path().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{tmp_.Path() + "home/.local", tmp_.Path() + "home/.local/share"}));
  EXPECT_FALSE(plat::IsFolder(tmp_.Path() + "cwd/Quenlow"));
}

TEST_F(EnvironmentTest, FirstEnvironmentIniFoundWins) {
  // The candidates are tried in this order: beside the program, under XDG_CONFIG_HOME, then under
  // VELDRUNE_SYSCONFDIR.
  EXPECT_EQ(EnvironmentIniCandidates(ProgramPath()),
            (std::vector<std::string>{ProgramPath() + "Environment.ini",
                                      tmp_.Path() + "config/veldrune2009/Environment.ini",
                                      VELDRUNE_SYSCONFDIR "/veldrune2009/Environment.ini"}));
  const std::string program = WriteProgram();
  std::filesystem::create_directories(tmp_.Path() + "config/veldrune2009");
  tmp_.Write("config/veldrune2009/Environment.ini", "[Paths]\nUserAppDataPath=/from/config\n");
  TEnvironment env;
  FillEnvironment(env, program, 0);
  EXPECT_EQ(env.UserAppDataPath, "/from/config/");
  EXPECT_EQ(env.CommonAppDataPath, VELDRUNE_LOCALSTATEDIR "/lib/");

  // Beside the program comes first, and is the only one read: its missing key is
  // not taken from the next file.
  tmp_.Write("prog/Environment.ini", "[Paths]\nCommonAppDataPath=$common\n");
  // The same env is filled again. UserAppDataPath falls back to its default rather than keeping
  // the value from the config file, because only the file beside the program is read.
  FillEnvironment(env, program, 0);
  EXPECT_EQ(env.CommonAppDataPath, ProgramPath() + "common/");
  EXPECT_EQ(env.UserAppDataPath, tmp_.Path() + "home/.local/share/");
  EXPECT_TRUE(plat::IsFolder(ProgramPath() + "common/Quenlow/Pellmoor"));  // a folder named there is made
}

TEST_F(EnvironmentTest, SecondInitChangesNothing) {
  // The global Environment is saved and restored at the end, so later tests see it unchanged.
  TEnvironment saved = Environment;
  Environment = TEnvironment{};
  Environment.ProgramPath = "/opt/veldrune/";
  Environment.ProgramName = "Veldrune2009CL";
  Environment.BuildStamp = "20090102:0304";
  Environment.UserAppDataPath = "/u/";
  Environment.AppHandle = 12;
  // With the fields already set, neither call fills the empty fields or replaces AppHandle, even
  // though the second call passes a different handle.
  InitEnvironment(0);
  InitEnvironment(99);
  EXPECT_EQ(Environment.ProgramPath, "/opt/veldrune/");
  EXPECT_EQ(Environment.ProgramName, "Veldrune2009CL");
  EXPECT_EQ(Environment.BuildStamp, "20090102:0304");
  EXPECT_EQ(Environment.UserAppDataPath, "/u/");
  EXPECT_EQ(Environment.CommonAppDataPath, "");
  EXPECT_EQ(Environment.ComputerName, "");
  EXPECT_EQ(Environment.AppHandle, 12u);
  Environment = saved;
}

TEST_F(EnvironmentTest, SpecialFolders) {
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_APPDATA), tmp_.Path() + "home/.local/share");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_PERSONAL), tmp_.Path() + "home/Documents");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_COMMON_APPDATA), VELDRUNE_LOCALSTATEDIR "/lib");
  EXPECT_EQ(UserAppDataFolder(), tmp_.Path() + "home/.local/share");
  EXPECT_EQ(DocumentsFolder(), tmp_.Path() + "home/Documents");
  EXPECT_EQ(GetSpecialFolder(0, 0x1C), "");  // an id without a folder here
}

TEST(JoinPath, OneSeparatorBetween) {
  struct Case {
    const char* folder;
    const char* relative;
    const char* expected;
  };
  // An empty folder returns the relative part unchanged, and a non-empty folder always gets one
  // separator before it. Only one leading separator of the relative part is absorbed, so "//b"
  // keeps one of its two.
  const Case cases[] = {
      {"", "rel/x", "rel/x"}, {"", "", ""},         {"/a", "", "/a/"},
      {"/a/", "b", "/a/b"},   {"/a", "/b", "/a/b"},   {"/a/", "//b", "/a//b"},
      {"/a", "b/", "/a/b/"},  {"/a/", "/", "/a/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.relative), c.expected) << c.folder << " + " << c.relative;
  }
}

}  // namespace

#endif  // _WIN32
