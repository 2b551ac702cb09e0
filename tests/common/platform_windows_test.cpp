// Tests of the Windows platform layer (built only for Windows; run under Wine
// in the cross build).
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>
#undef ReplaceFile  // the system's name of ReplaceFileA, not plat::ReplaceFile

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/errors.h"
#include "common/platform.h"

namespace plat {
// Helpers of platform_windows.cpp that the header does not declare.
std::string FormatDatePattern(const std::string& pattern, int year, int month, int day);
std::string SpreadsheetCommand(bool excelOpened, const std::string& excel, bool calcOpened,
                               const std::string& calc);
}  // namespace plat

namespace {

namespace fs = std::filesystem;

// A fresh, empty folder under the temporary folder, removed afterwards.
class WinTempFolder : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so concurrent processes and separate
  // tests each get their own; anything left by an earlier run is removed before the folder is made
  // again.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("veldrune_win_" + std::to_string(::GetCurrentProcessId()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Removal takes an error_code so a leftover file that cannot be deleted does not throw from
  // TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Dir() const { return dir_.string(); }
  // Binary mode keeps "\r\n" and every other byte exactly as given.
  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// Returns the code of the EInOutError the open raises, or 0 when the open succeeds; the exception
// must also carry the path as passed.
int OpenErrorCode(const std::string& path) {
  try {
    plat::ReadOnlyFile f(path);
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), path);
    return e.Code();
  }
  return 0;
}

using ReadOnlyFileWin = WinTempFolder;

// The code is the system's own error number, so a missing file and a missing folder on the way
// give different values.
TEST_F(ReadOnlyFileWin, OpenFailuresCarryTheSystemCode) {
  EXPECT_EQ(OpenErrorCode(Path("missing.dbm")), 2);              // file not found
  EXPECT_EQ(OpenErrorCode(Path("no folder\\missing.dbm")), 3);  // path not found
}

TEST_F(ReadOnlyFileWin, ReadsAtOffsetsAndStopsAtTheEnd) {
  WriteBytes("data.dba", std::string("0123456789", 10));
  plat::ReadOnlyFile f(Path("data.dba"));
  EXPECT_EQ(f.Size(), 10);
  char buf[8] = {};
  ASSERT_EQ(f.ReadAt(3, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "3456");
  ASSERT_EQ(f.ReadAt(8, buf, 8), 2u);  // short read at the end
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(f.ReadAt(10, buf, 8), 0u);
  // Shifting 5 left by 32 gives an offset whose high half is non-zero, so the full 64-bit offset
  // must reach the system; past the end it returns 0.
  EXPECT_EQ(f.ReadAt(int64_t{5} << 32, buf, 8), 0u);  // 64-bit offset past the end
}

// The writer opens with read and write sharing; ReadOnlyFile must open beside it and leave write
// sharing itself, or the WriteFile while it is held would fail.
TEST_F(ReadOnlyFileWin, OpensAFileThatAnotherProcessKeepsOpenForWriting) {
  WriteBytes("live.dba", "abc");
  HANDLE writer = ::CreateFileA(Path("live.dba").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  {
    plat::ReadOnlyFile f(Path("live.dba"));
    char buf[3];
    EXPECT_EQ(f.ReadAt(0, buf, 3), 3u);
    // While we hold it, the other side can still write.
    DWORD put = 0;
    EXPECT_TRUE(::WriteFile(writer, "xyz", 3, &put, nullptr));
  }
  ::CloseHandle(writer);
}

using OutputFileWin = WinTempFolder;

// The old file is longer than anything written, so the exact result shows it was emptied, and
// 200000 bytes take more than one buffer.
TEST_F(OutputFileWin, WritesMoreThanOneBufferAndEmptiesAnOldFile) {
  WriteBytes("out.csv", "old contents that must go");
  const std::string big(200000, 'x');
  {
    plat::OutputFile out(Path("out.csv"));
    out.Write("head\r\n");
    out.Write(big);
    out.Write("tail");
    out.Close();
    out.Close();  // a second close does nothing
  }
  EXPECT_EQ(ReadBytes(Path("out.csv")), "head\r\n" + big + "tail");
}

// A missing folder gives system code 3 and the path as passed, in place of errno.
TEST_F(OutputFileWin, CreateFailuresCarryTheSystemCode) {
  try {
    plat::OutputFile out(Path("no folder\\out.csv"));
    FAIL() << "created a file in a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 3);
    EXPECT_EQ(e.FileName(), Path("no folder\\out.csv"));
  }
}

// Writing to NullDevice and closing must not raise.
TEST(PlatformWin, NullDeviceSwallowsText) {
  plat::OutputFile out(plat::NullDevice());
  out.Write("discarded\r\n");
  EXPECT_NO_THROW(out.Close());
}

// On Windows ResolveCase returns the path unchanged.
TEST(PlatformWin, ResolveCaseLeavesPathsAlone) {
  EXPECT_EQ(plat::ResolveCase("C:\\Data\\RDRRTAAA.DBM"), "C:\\Data\\RDRRTAAA.DBM");
}

// Same wildcard rules as elsewhere: a name with text after the pattern's end fails, and only a-z
// fold.
TEST(PlatformWin, MatchesPatternIgnoringAsciiCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"rdrrtaaa.dbm", "rdrr?aaa.dbm", true},
      {"RDRR1AAA.DBM", "rdrr?aaa.dbm", true},
      {"rdrraaa.dbm", "rdrr?aaa.dbm", false},    // '?' is exactly one character
      {"rdrrxxaaa.dbm", "rdrr?aaa.dbm", false},
      {"rdrrtaaa.dbm.bak", "rdrr?aaa.dbm", false},
      {"ORDERS.DBA", "*.dba", true},
      {"ORDERS.DBAX", "*.dba", false},
      {"a.b.c", "*.*", true},
      {"", "*", true},
      {"x", "", false},
      {"\xC4rger.dbm", "\xE4rger.dbm", false},  // only a-z fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::MatchesPattern(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
  }
}

using ListFolderWin = WinTempFolder;

// The hidden file and the folder are listed; the long name would match only by its short alias, so
// its absence shows the names are tested with MatchesPattern itself; a trailing backslash on the
// folder is accepted.
TEST_F(ListFolderWin, ListsHiddenFilesAndFoldersByOurOwnPattern) {
  WriteBytes("RDRRTAAA.DBM", "");
  WriteBytes("rdrrxaaa.dbm", "");
  WriteBytes("other.dbm", "");
  // A long name whose 8.3 alias would match the pattern if the system matched it.
  WriteBytes("rdrrzaaa.dbmlong", "");
  fs::create_directory(Path("rdrrfaaa.dbm"));
  ASSERT_TRUE(::SetFileAttributesA(Path("rdrrxaaa.dbm").c_str(), FILE_ATTRIBUTE_HIDDEN));
  auto names = plat::ListFolder(Dir(), "rdrr?aaa.dbm");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RDRRTAAA.DBM", "rdrrfaaa.dbm", "rdrrxaaa.dbm"}));
  EXPECT_EQ(plat::ListFolder(Dir() + "\\", "other.dbm"), std::vector<std::string>{"other.dbm"});
  EXPECT_TRUE(plat::ListFolder(Path("missing"), "*").empty());
}

// Paths are read component by component: UTF-8 where a component is valid
// UTF-8 beyond ASCII, the ANSI code page otherwise.
TEST(WidePathWin, EachComponentAsUtf8OrTheAnsiCodePage) {
  // The expected wide strings hold only for ANSI code page 1252, so any other code page skips the
  // test.
  if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for ANSI code page 1252";
  struct Case {
    const char* what;
    std::string path;
    std::wstring wide;
  } const cases[] = {
      {"ASCII", "C:\\DEASE\\RDRRTAAA.DBM", L"C:\\DEASE\\RDRRTAAA.DBM"},
      {"1252 bytes", "C:\\Daten\\M\xFCller/\xC4rger.dbm", L"C:\\Daten\\M\u00FCller/\u00C4rger.dbm"},
      {"UTF-8 Greek", "Z:\\tmp\\\xCE\x94\xCE\xB5\xCE\xB4\xCE\xBF\xCE\xBC\xCE\xAD\xCE\xBD\xCE\xB1 M\xC3\xBCller\\",
       L"Z:\\tmp\\\u0394\u03B5\u03B4\u03BF\u03BC\u03AD\u03BD\u03B1 M\u00FCller\\"},
      {"UTF-8 folder, ANSI file name", "\xCE\x94\xCE\xB5\\M\xFCLLER.DBA", L"\u0394\u03B5\\M\u00FCLLER.DBA"},
      {"invalid UTF-8", "a\\\xC3\x28\\\xE2\x82", L"a\\\u00C3(\\\u00E2\u201A"},
      {"overlong UTF-8", "\xC0\xAF", L"\u00C0\u00AF"},
      {"separators kept", "\\\\server//share\\", L"\\\\server//share\\"},
      {"empty", "", L""},
  };
  // Each component is judged alone, so one path can mix a UTF-8 folder with an ANSI file name;
  // invalid or overlong sequences fall back to the code page, and both kinds of slash are kept.
  for (const Case& c : cases) EXPECT_EQ(plat::WidePath(c.path), c.wide) << c.what;
}

using WideFoldersWin = WinTempFolder;

// A folder whose name the ANSI code page cannot hold: made, listed, entered,
// and its files created, opened, renamed and removed by UTF-8 paths.
TEST_F(WideFoldersWin, FolderBeyondTheAnsiCodePage) {
  const std::string greek = "\xCE\x94\xCE\xB5\xCE\xB4\xCE\xBF\xCE\xBC\xCE\xAD\xCE\xBD\xCE\xB1 M\xC3\xBCller";
  const std::string folder = Dir() + "\\" + greek;
  ASSERT_TRUE(plat::ForceFolders(folder + "\\sub"));
  EXPECT_TRUE(plat::IsFolder(folder));
  // Looking the folder up through std::filesystem by its wide name confirms it was made under that
  // name, not a code-page rendering.
  EXPECT_TRUE(fs::is_directory(dir_ / fs::path(plat::WidePath(greek))));
  // A file named in the ANSI code page inside it.
  const std::string file = folder + "\\M\xFCller.txt";
  {
    plat::OutputFile out(file);
    out.Write("abc");
    out.Close();
  }
  EXPECT_TRUE(plat::FileExists(file));
  EXPECT_TRUE(fs::exists(dir_ / fs::path(plat::WidePath(greek)) / fs::path(L"M\u00FCller.txt")));
  EXPECT_EQ(plat::ReadOnlyFile(file).Size(), 3);
  std::string digest, error;
  int64_t bytes = 0;
  // Sha256File reports the bytes hashed and fills error on failure, printed if the check fails.
  EXPECT_TRUE(plat::Sha256File(file, digest, bytes, error)) << error;
  EXPECT_EQ(bytes, 3);
  plat::DateTime written;
  EXPECT_TRUE(plat::LastWriteTime(file, written));
  plat::FileIdentity a, b;
  // The same identity through two spellings of the file name shows both decodings reach one file.
  EXPECT_TRUE(plat::GetFileIdentity(file, a));
  // The same file by its UTF-8 name.
  EXPECT_TRUE(plat::GetFileIdentity(folder + "\\M\xC3\xBCller.txt", b));
  EXPECT_EQ(a, b);

  // Names read from folders are UTF-8, none left out.
  EXPECT_EQ(plat::ListFolder(Dir(), "*LLER"), std::vector<std::string>{greek});
  std::vector<plat::FolderEntry> entries;
  ASSERT_TRUE(plat::ReadFolder(folder, entries, error)) << error;
  std::vector<std::string> names;
  for (const plat::FolderEntry& e : entries) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"M\xC3\xBCller.txt", "sub"}));

  // ReplaceFile moves the file into sub under a new name; the old name is not checked.
  plat::ReplaceFile(file, folder + "\\sub\\moved.txt");
  EXPECT_TRUE(plat::FileExists(folder + "\\sub\\moved.txt"));
  EXPECT_TRUE(plat::RemoveFile(folder + "\\sub\\moved.txt"));
  EXPECT_FALSE(plat::FileExists(folder + "\\sub\\moved.txt"));

  // Entered and given back as UTF-8: the ANSI code page cannot hold it.
  const std::string start = plat::GetCurrentFolder();
  ASSERT_TRUE(plat::SetCurrentFolder(folder));
  const std::string now = plat::GetCurrentFolder();
  // Only the tail is compared, since the leading part of the current folder may be spelled
  // differently from Dir().
  EXPECT_EQ(now.substr(now.size() - greek.size()), greek);
  EXPECT_TRUE(plat::SetCurrentFolder(start));
}

using FoldersWin = WinTempFolder;

// A trailing backslash is accepted, an existing folder counts as success, and a file where the
// folder should be makes it fail.
TEST_F(FoldersWin, ForceFoldersMakesEveryMissingLevel) {
  const std::string deep = Path("Quenlow\\Pellmoor\\x");
  EXPECT_TRUE(plat::ForceFolders(deep + "\\"));
  EXPECT_TRUE(plat::IsFolder(deep));
  EXPECT_TRUE(plat::ForceFolders(deep));  // already there
  WriteBytes("file", "");
  EXPECT_FALSE(plat::ForceFolders(Path("file")));  // a file is in the way
  EXPECT_TRUE(plat::FileExists(Path("file")));
  EXPECT_FALSE(plat::FileExists(deep));
  EXPECT_FALSE(plat::IsFolder(Path("file")));
}

TEST_F(FoldersWin, CurrentFolderRoundTrip) {
  const std::string start = plat::GetCurrentFolder();
  ASSERT_FALSE(start.empty());
  ASSERT_TRUE(plat::SetCurrentFolder(Dir()));
  // Compared without case, since the system may report the folder in another case.
  EXPECT_EQ(::lstrcmpiA(plat::GetCurrentFolder().c_str(), Dir().c_str()), 0) << plat::GetCurrentFolder();
  EXPECT_FALSE(plat::SetCurrentFolder(Path("missing")));
  EXPECT_TRUE(plat::SetCurrentFolder(start));
  EXPECT_EQ(plat::GetCurrentFolder(), start);
}

// The wanted local time goes through the system's local-to-UTC conversion, since file times are
// kept in UTC; LastWriteTime must convert back to the same local fields.
TEST_F(FoldersWin, LastWriteTimeIsLocalTime) {
  WriteBytes("stamp.txt", "x");
  FILETIME ft;
  SYSTEMTIME st{};
  st.wYear = 2009;
  st.wMonth = 7;
  st.wDay = 14;
  st.wHour = 13;
  st.wMinute = 45;
  // Set a known local time through the system's own conversion.
  FILETIME local;
  ASSERT_TRUE(::SystemTimeToFileTime(&st, &local));
  ASSERT_TRUE(::LocalFileTimeToFileTime(&local, &ft));
  HANDLE h = ::CreateFileA(Path("stamp.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
  ::CloseHandle(h);
  plat::DateTime t;
  ASSERT_TRUE(plat::LastWriteTime(Path("stamp.txt"), t));
  EXPECT_EQ(t.Year, 2009);
  EXPECT_EQ(t.Month, 7);
  EXPECT_EQ(t.Day, 14);
  EXPECT_EQ(t.Hour, 13);
  EXPECT_EQ(t.Minute, 45);
  EXPECT_FALSE(plat::LastWriteTime(Path("missing"), t));
}

// Date pictures use d/dd, M/MM and y forms; quoted text is literal with two quotes for one, and
// every year form prints four digits, so 776 becomes "0776".
TEST(PlatformWin, ShortDatePatterns) {
  struct Case {
    const char* pattern;
    int y, m, d;
    const char* text;
  };
  const Case cases[] = {
      {"dd/MM/yyyy", 2009, 3, 5, "05/03/2009"},
      {"M/d/yyyy", 2009, 3, 5, "3/5/2009"},
      {"d.M.yy", 1999, 12, 31, "31.12.1999"},  // the year always has four digits
      {"yyyy-MM-dd", 1776, 1, 1, "1776-01-01"},
      {"dd/MM/y", 776, 1, 1, "01/01/0776"},
      {"dd 'de' MM", 2009, 3, 5, "05 de 03"},
      {"'it''s' d", 2009, 3, 5, "it's 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::FormatDatePattern(c.pattern, c.y, c.m, c.d), c.text) << c.pattern;
  }
}

// Both separators must equal the first character of the user locale's setting, and the short date
// must hold the year in four digits.
TEST(PlatformWin, LocaleSeparatorsComeFromTheSystem) {
  char sep[8] = {};
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, sep, sizeof sep), 0);
  EXPECT_EQ(plat::DateSeparator(), sep[0]);
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, sep, sizeof sep), 0);
  EXPECT_EQ(plat::TimeSeparator(), sep[0]);
  EXPECT_EQ(plat::FormatShortDate(2009, 3, 5).find("2009") != std::string::npos, true);
}

// When the first value's key was opened and the value is non-empty it wins: quoted, it is cut
// after a lower-case ".exe", closing quote dropped; unquoted, kept whole. Otherwise the second
// value is used, quoted paths cut after their closing quote, unquoted kept whole; with neither,
// "".
TEST(PlatformWin, SpreadsheetCommandFromTheRegistryValues) {
  struct Case {
    bool excelOpened;
    const char* excel;
    bool calcOpened;
    const char* calc;
    const char* command;
  };
  const Case cases[] = {
      {true, "\"C:\\Office\\EXCEL.exe\" /dde", true, "calc", "\"C:\\Office\\EXCEL.exe"},
      {true, "C:\\Office\\EXCEL.EXE /dde", false, "", "C:\\Office\\EXCEL.EXE /dde"},  // ".EXE" stays whole
      {true, "", true, "\"C:\\LO\\program\\scalc.exe\" -o \"%1\"", "\"C:\\LO\\program\\scalc.exe\""},
      {false, "", true, "\"C:\\LO\\program\\scalc.exe\" -o", "\"C:\\LO\\program\\scalc.exe\""},
      {false, "", true, "scalc -o", "scalc -o"},
      {false, "", false, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::SpreadsheetCommand(c.excelOpened, c.excel, c.calcOpened, c.calc), c.command) << c.excel;
  }
}

TEST(PlatformWin, ProcessFacts) {
  const std::string program = plat::ProgramFile();
  EXPECT_TRUE(plat::FileExists(program)) << program;
  EXPECT_EQ(program.substr(program.size() - 4), ".exe");
  // With no arguments, CommandLine returns the system's own command-line text.
  EXPECT_EQ(plat::CommandLine(0, nullptr), std::string(::GetCommandLineA()));
  const std::string name = plat::ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  // The variable is set and cleared by the system call, so GetEnv must read the live environment;
  // cleared, it reads "".
  ASSERT_TRUE(::SetEnvironmentVariableA("VELDRUNE_WIN_TEST", "c:\\dease"));
  EXPECT_EQ(plat::GetEnv("VELDRUNE_WIN_TEST"), "c:\\dease");
  ASSERT_TRUE(::SetEnvironmentVariableA("VELDRUNE_WIN_TEST", nullptr));
  EXPECT_EQ(plat::GetEnv("VELDRUNE_WIN_TEST"), "");
}

// Every shell folder must exist, be non-empty and carry no trailing backslash.
TEST(PlatformWin, ShellFoldersExist) {
  for (const std::string& folder : {plat::CommonAppDataFolder(), plat::UserAppDataFolder(), plat::DocumentsFolder()}) {
    EXPECT_TRUE(plat::IsFolder(folder)) << folder;
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
  }
}

// The environment record on Windows: backslash folders, the shell's folders,
// "Environment.ini" beside the program.
using EnvironmentWin = WinTempFolder;

// FillEnvironment takes the program path and a handle; folder fields gain one trailing backslash,
// the build stamp has the time separator at index 8, and the Quenlow\Pellmoor folder is made under
// the common folder.
TEST_F(EnvironmentWin, ProgramFactsAndShellDefaults) {
  WriteBytes("veldrune.exe", "");
  TEnvironment env;
  FillEnvironment(env, Path("veldrune.exe"), 7);
  EXPECT_EQ(env.ProgramPath, Dir() + "\\");
  EXPECT_EQ(env.ProgramName, "veldrune.exe");
  ASSERT_EQ(env.BuildStamp.size(), 13u) << env.BuildStamp;  // yyyymmdd:hhmm
  EXPECT_EQ(env.BuildStamp[8], plat::TimeSeparator());
  EXPECT_EQ(env.CommonAppDataPath, plat::CommonAppDataFolder() + "\\");
  EXPECT_EQ(env.UserAppDataPath, plat::UserAppDataFolder() + "\\");
  EXPECT_EQ(env.DocumentsPath, plat::DocumentsFolder() + "\\");
  EXPECT_TRUE(plat::IsFolder(env.CommonAppDataPath + "Quenlow\\Pellmoor"));
  EXPECT_EQ(env.ComputerName, plat::ComputerName());
  EXPECT_EQ(env.AppHandle, 7u);
}

// Environment.ini beside the program overrides both folders: a leading "$", with or without a
// backslash after it, stands for the program folder; "$" elsewhere and %...% text stay literal,
// and each result ends in one backslash.
TEST_F(EnvironmentWin, PathsFromEnvironmentIni) {
  struct Case {
    const char* ini;
    std::string common, user;  // user also fills DocumentsPath
  };
  const std::string prog = Dir() + "\\";
  const Case cases[] = {
      {"[Paths]\r\nCommonAppDataPath=$data\r\nUserAppDataPath=d:\\logs\r\n", prog + "data\\", "d:\\logs\\"},
      {"[Paths]\r\nCommonAppDataPath=$\\data\r\nUserAppDataPath=%APPDATA%\r\n", prog + "data\\", "%APPDATA%\\"},
      {"[Paths]\r\nCommonAppDataPath=$\r\nUserAppDataPath=c:\\a$b\\\r\n", prog, "c:\\a$b\\"},
  };
  for (const Case& c : cases) {
    WriteBytes("Environment.ini", c.ini);
    TEnvironment env;
    FillEnvironment(env, Path("veldrune.exe"), 0);
    EXPECT_EQ(env.CommonAppDataPath, c.common) << c.ini;
    EXPECT_EQ(env.UserAppDataPath, c.user) << c.ini;
    EXPECT_EQ(env.DocumentsPath, c.user) << c.ini;
  }
  // The Quenlow\Pellmoor subfolder was made under the folder the ini named.
  EXPECT_TRUE(plat::IsFolder(Path("data\\Quenlow\\Pellmoor")));
}

// An empty first part returns the second as is; otherwise exactly one backslash joins them, added
// or dropped as needed.
TEST(JoinPathWin, OneBackslashBetween) {
  EXPECT_EQ(JoinPath("", "rel\\x"), "rel\\x");
  EXPECT_EQ(JoinPath("c:\\a", ""), "c:\\a\\");
  EXPECT_EQ(JoinPath("c:\\a", "b"), "c:\\a\\b");
  EXPECT_EQ(JoinPath("c:\\a\\", "\\b"), "c:\\a\\b");
  EXPECT_EQ(JoinPath("c:\\a\\", "\\\\b"), "c:\\a\\\\b");  // only one is dropped
}

// Text for a console: UTF-8 as wide characters, an unfinished character kept
// for the next write, bytes that are not UTF-8 read in the console's code page.
TEST(ConsoleTextTest, Utf8GoesOutWideAndSplitCharactersWaitForTheirRest) {
  // Name, the pieces written in order, the wide text all writes together must show, and the bytes
  // still pending after the last.
  struct Case {
    const char* Name;
    std::vector<std::string> Writes;
    std::wstring Shown;
    std::string Left;
  };
  const Case cases[] = {
      {"ASCII", {"Harbour Supplies\n"}, L"Harbour Supplies\n", ""},
      {"whole", {"Caf\xC3\xA9 M\xC3\xBCller"}, L"Caf\u00E9 M\u00FCller", ""},
      {"split two-byte", {"Caf\xC3", "\xA9"}, L"Caf\u00E9", ""},
      {"split three-byte", {"\xE2\x82", "\xAC 5"}, L"\u20AC 5", ""},
      {"split four-byte", {"\xF0\x9F", "\x93", "\x81"}, L"\U0001F4C1", ""},
      {"unfinished at the end", {"ab\xE2\x82"}, L"ab", "\xE2\x82"},
      {"code page 850", {"Caf\x82"}, L"Caf\u00E9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string pending;
    std::wstring shown;
    // The same pending string is passed to every call, so an unfinished character from one write
    // is completed by the next; 850 is the console code page used for bytes that are not UTF-8.
    for (const std::string& w : c.Writes) shown += plat::ConsoleText(pending, w, 850);
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(pending, c.Left);
  }
}

TEST(FileNameTest, CharactersWindowsForbids) {
  // The listed punctuation and control bytes are refused; letters, digits, the other punctuation
  // shown and high bytes are allowed.
  for (const char c : std::string("\"*?:<>|\x01\x1F")) EXPECT_TRUE(plat::ForbiddenInFileName(c)) << int(c);
  for (const char c : std::string("aZ09 .,;=&'()[]{}!#$%^~-_+\x80\xE9")) EXPECT_FALSE(plat::ForbiddenInFileName(c)) << int(c);
}

}  // namespace

#endif  // _WIN32
