// The POSIX platform layer: files, folders, clock, locale, process facts.
// (The Windows layer has its own tests in platform_windows_test.cpp.)
#ifndef _WIN32
#include "common/platform.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/errors.h"
#include "scopedenv.h"
#include "dewriter.h"

namespace {

using detest::TempFolder;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Builds a lower-case file and a mixed-case subfolder, then checks that only the last path
// component is matched against the disk without regard to case, while earlier components are kept
// as written.
TEST(ResolveCase, FindsTheNameInAnyLetterCase) {
  TempFolder tmp;
  tmp.Write("customer.dbm", "x");
  std::filesystem::create_directory(tmp.Path() + "Data");
  tmp.Write("Data/Orders.DBA", "y");

  EXPECT_EQ(plat::ResolveCase(tmp.Path() + "CUSTOMER.DBM"), tmp.Path() + "customer.dbm");
  EXPECT_EQ(plat::ResolveCase(tmp.Path() + "customer.dbm"), tmp.Path() + "customer.dbm");
  // The trailing slash leaves an empty last component, so the folder on disk, spelled "Data", is
  // never looked up and the path comes back as given.
  EXPECT_EQ(plat::ResolveCase(tmp.Path() + "data/"), tmp.Path() + "data/");  // nothing to match
  // The folder part already matches on disk, so the file name resolves to its stored spelling.
  EXPECT_EQ(plat::ResolveCase(tmp.Path() + "Data/orders.dba"), tmp.Path() + "Data/Orders.DBA");
  // Only the last component is looked up.
  EXPECT_EQ(plat::ResolveCase(tmp.Path() + "DATA/orders.dba"), tmp.Path() + "DATA/orders.dba");
  // A name with no entry in any case is returned unchanged rather than emptied.
  EXPECT_EQ(plat::ResolveCase(tmp.Path() + "missing.dbm"), tmp.Path() + "missing.dbm");
}

// The file is opened through a wrong-case path, yet Path() keeps the name as asked, not the
// spelling found on disk.
TEST(ReadOnlyFile, ReadsAFileNamedInAnotherCase) {
  TempFolder tmp;
  tmp.Write("customer.dbm", "0123456789");
  plat::ReadOnlyFile f(tmp.Path() + "CUSTOMER.DBM");
  EXPECT_EQ(f.Path(), tmp.Path() + "CUSTOMER.DBM");
  EXPECT_EQ(f.Size(), 10);
  char buf[8] = {};
  // ReadAt returns the number of bytes read; offset 2 with 4 bytes of "0123456789" gives "2345".
  EXPECT_EQ(f.ReadAt(2, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "2345");
  // Offset 7 in a 10-byte file leaves 3 bytes, so asking for 8 returns 3.
  EXPECT_EQ(f.ReadAt(7, buf, 8), 3u);  // fewer at the end
  EXPECT_EQ(std::string(buf, 3), "789");
  // At exactly the size, and at an offset past 32 bits, a read returns 0 instead of raising.
  EXPECT_EQ(f.ReadAt(10, buf, 8), 0u);
  EXPECT_EQ(f.ReadAt(5000000000LL, buf, 8), 0u);
}

// One expected open failure: a label for messages, the entry name under the temporary folder, and
// the errno the raised EInOutError must carry.
struct OpenFailure {
  const char* name;
  const char* entry;
  int code;
};

// Each case must raise EInOutError whose code, file name and message all carry the path as passed,
// including a folder reached through a wrong-case name.
TEST(ReadOnlyFile, FailuresNameTheFileAndCarryTheCode) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp.Path() + "folder.dbm");
  const OpenFailure cases[] = {
      {"missing file", "missing.dbm", ENOENT},
      {"a folder", "folder.dbm", EISDIR},
      {"a folder in another case", "FOLDER.DBM", EISDIR},
  };
  for (const OpenFailure& c : cases) {
    std::string path = tmp.Path() + c.entry;
    try {
      plat::ReadOnlyFile f(path);
      // Reached only when the constructor does not throw.
      ADD_FAILURE() << c.name << ": no error raised";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.name;
      EXPECT_EQ(e.FileName(), path) << c.name;
      // The path must also appear inside what(), so a message shown on its own still names the
      // file.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // Pins ENOENT to 2 here, the same number the Windows tests expect for a missing file.
  EXPECT_EQ(ENOENT, 2);
}

// Writes far more than one buffer (a 200000-byte block, then 20000 ten-byte pieces) and checks
// every byte lands in order after Close.
TEST(OutputFile, WritesThroughItsBuffer) {
  TempFolder tmp;
  std::string big(200000, 'b');
  {
    plat::OutputFile out(tmp.Path() + "out.txt");
    out.Write("head\n");
    out.Write(big);
    for (int i = 0; i < 20000; ++i) out.Write("0123456789");
    out.Close();
    out.Close();  // a second close does nothing
  }
  std::string expected = "head\n" + big;
  for (int i = 0; i < 20000; ++i) expected += "0123456789";
  EXPECT_EQ(tmp.Read("out.txt"), expected);

  // The old file is longer than the new text, so reading back exactly "new" shows the open
  // truncates instead of overwriting in place.
  tmp.Write("old.txt", "old contents that are longer");
  { plat::OutputFile out(tmp.Path() + "old.txt"); out.Write("new"); }  // destructor flushes
  EXPECT_EQ(tmp.Read("old.txt"), "new");
}

// Failures surface as EInOutError with the errno and the path: at open for a missing folder, and
// at Close for bytes still held in the buffer.
TEST(OutputFile, FailuresRaise) {
  TempFolder tmp;
  std::string path = tmp.Path() + "no/such/folder.txt";
  try {
    plat::OutputFile out(path);
    ADD_FAILURE() << "created in a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_EQ(e.FileName(), path);
  }
  // /dev/full accepts the open and refuses every write.
  plat::OutputFile full("/dev/full");
  // This write is outside the try, so it must not raise; the error appears only when Close pushes
  // the buffered bytes out.
  full.Write("data");
  try {
    full.Close();
    ADD_FAILURE() << "a failed write was not reported";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), ENOSPC);
    EXPECT_EQ(e.FileName(), "/dev/full");
  }
  { plat::OutputFile quiet("/dev/full"); quiet.Write("data"); }  // the destructor does not throw
}

// A question mark takes exactly one character, a star any run including none, only a-z compare
// without case, and an empty pattern matches only an empty name; "ab" fails "*?*?*?" because three
// question marks need three characters.
TEST(MatchesPattern, Wildcards) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"rdrrbaaa.dbm", "rdrr?aaa.dbm", true}, {"RDRRBAAA.DBM", "rdrr?aaa.dbm", true},
      {"RDRRAAA.DBM", "rdrr?aaa.dbm", false}, {"RDRRXXAAA.DBM", "rdrr?aaa.dbm", false},
      {"abc", "a*c", true},                   {"ac", "a*c", true},
      {"abcb", "a*c", false},                 {"aXbXc", "a*b*c", true},
      {"", "*", true},                        {"", "?", false},
      {"a", "", false},                       {"", "", true},
      {"x.dbm", "*.DBM", true},               {"ab", "*?*?*?", false},
      {"\xe9t\xe9", "\xc9T\xc9", false},      // only a-z ignore case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::MatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
  }
}

// Files in both cases, a dot-name and a folder are created; listing returns names as stored,
// includes folders, and does not skip dot-names.
TEST(ListFolder, ListsMatchingEntriesOfAnyKind) {
  TempFolder tmp;
  for (const char* name : {"rdrrbaaa.dbm", "RDRRBAAA.DBM", "RDRRAAA.DBM", "RDRRXXAAA.DBM", ".hidden.dbm",
                           "other.txt"}) {
    tmp.Write(name, "");
  }
  std::filesystem::create_directory(tmp.Path() + "rdrrcaaa.dbm");
  // Only names with one character in the gap pass, so RDRRAAA.DBM and RDRRXXAAA.DBM drop out while
  // the folder rdrrcaaa.dbm stays.
  EXPECT_EQ(Sorted(plat::ListFolder(tmp.Path(), "rdrr?aaa.dbm")),
            (std::vector<std::string>{"RDRRBAAA.DBM", "rdrrbaaa.dbm", "rdrrcaaa.dbm"}));
  EXPECT_EQ(Sorted(plat::ListFolder(tmp.Path(), "*.dbm")),
            (std::vector<std::string>{".hidden.dbm", "RDRRAAA.DBM", "RDRRBAAA.DBM", "RDRRXXAAA.DBM",
                                      "rdrrbaaa.dbm", "rdrrcaaa.dbm"}));
  std::filesystem::create_directory(tmp.Path() + "empty");
  EXPECT_TRUE(plat::ListFolder(tmp.Path() + "empty", "*").empty());  // no "." nor ".."
  // A missing folder yields an empty list, not an error.
  EXPECT_TRUE(plat::ListFolder(tmp.Path() + "missing", "*").empty());
}

// ForceFolders makes every missing level, accepts a trailing slash, and fails for an empty path or
// when a file stands where a folder must go; FileExists is true for the file but false for a
// folder.
TEST(Folders, CreateTestAndEnter) {
  TempFolder tmp;
  EXPECT_TRUE(plat::ForceFolders(tmp.Path() + "a/b/c"));
  EXPECT_TRUE(plat::IsFolder(tmp.Path() + "a/b/c"));
  EXPECT_TRUE(plat::ForceFolders(tmp.Path() + "a/b/c/"));  // already there
  EXPECT_FALSE(plat::ForceFolders(""));
  tmp.Write("file", "");
  EXPECT_FALSE(plat::ForceFolders(tmp.Path() + "file/sub"));
  EXPECT_TRUE(plat::FileExists(tmp.Path() + "file"));
  EXPECT_FALSE(plat::FileExists(tmp.Path() + "a"));
  EXPECT_FALSE(plat::IsFolder(tmp.Path() + "file"));

  // The current folder is process-wide, so the starting one is saved and restored at the end for
  // later tests.
  std::string start = plat::GetCurrentFolder();
  ASSERT_TRUE(plat::SetCurrentFolder(tmp.Path() + "a"));
  EXPECT_EQ(plat::GetCurrentFolder(), tmp.Path() + "a");
  EXPECT_EQ(plat::ListFolder("", "b"), (std::vector<std::string>{"b"}));  // "" is the current folder
  EXPECT_FALSE(plat::SetCurrentFolder(tmp.Path() + "missing"));
  ASSERT_TRUE(plat::SetCurrentFolder(start));
}

// The time is built as local time with tm_isdst -1 so mktime decides daylight saving itself, then
// set as both access and write time; tm_mon counts from 0, so 11 must read back as Month 12.
TEST(Clock, LastWriteTimeInLocalTime) {
  TempFolder tmp;
  std::string path = tmp.Write("prog", "");
  struct tm lt = {};
  lt.tm_year = 1999 - 1900;
  lt.tm_mon = 11;
  lt.tm_mday = 31;
  lt.tm_hour = 23;
  lt.tm_min = 58;
  lt.tm_sec = 7;
  lt.tm_isdst = -1;
  struct utimbuf times = {mktime(&lt), mktime(&lt)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  plat::DateTime t;
  ASSERT_TRUE(plat::LastWriteTime(path, t));
  EXPECT_EQ(t.Year, 1999);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 31);
  EXPECT_EQ(t.Hour, 23);
  EXPECT_EQ(t.Minute, 58);
  EXPECT_EQ(t.Second, 7);
  EXPECT_FALSE(plat::LastWriteTime(tmp.Path() + "missing", t));
  // Now() is only checked for a plausible year.
  EXPECT_GE(plat::Now().Year, 2020);
}

// Under LC_ALL=C the short date is month/day/year, with day and month padded to two digits and the
// year to four, so year 5 becomes "0005".
TEST(Locale, CLocaleGivesAmericanDatesWithFourDigitYears) {
  {
    ScopedEnv lcAll("LC_ALL", "C");
    plat::ReloadLocale();
    EXPECT_EQ(plat::FormatShortDate(1999, 12, 31), "12/31/1999");
    EXPECT_EQ(plat::FormatShortDate(1776, 1, 1), "01/01/1776");
    EXPECT_EQ(plat::FormatShortDate(5, 2, 3), "02/03/0005");
    EXPECT_EQ(plat::DateSeparator(), '/');
    EXPECT_EQ(plat::TimeSeparator(), ':');
  }
  // ScopedEnv has restored LC_ALL by here, so reloading hands the rest of the run the locale it
  // started with.
  plat::ReloadLocale();
}

// Patterns are strftime-style and the result is for 31 December 1999; two-digit year codes still
// give four digits, spaces and a trailing dot around fields are dropped, and patterns with names,
// a repeated field or unknown text give an empty string.
TEST(Locale, DateFormats) {
  struct Case {
    const char* format;
    const char* expected;  // 31 December 1999
  };
  const Case cases[] = {
      {"%m/%d/%y", "12/31/1999"},      // C
      {"%d/%m/%Y", "31/12/1999"},      // en_GB
      {"%d.%m.%Y", "31.12.1999"},      // de_DE
      {"%Y-%m-%d", "1999-12-31"},      // sv_SE
      {"%F", "1999-12-31"},
      {"%D", "12/31/1999"},
      {"%e.%-m.%Y", "31.12.1999"},
      {"%Y. %m. %d.", "1999.12.31"},   // hu_HU
      {"%d %m %Y", "31 12 1999"},
      {"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", ""},  // ja_JP: not understood
      {"%a %d %b %Y", ""},
      {"%d/%d/%Y", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FormatDateAs(c.format, 1999, 12, 31), c.expected) << c.format;
  }
  // Even with %y, year 9999 prints in four digits and day and month are padded: "02.01.9999".
  EXPECT_EQ(plat::FormatDateAs("%d.%m.%y", 9999, 1, 2), "02.01.9999");
}

// The separator is the character between hour and minute, with %T read as ':'; a letter there or
// an empty format gives 0.
TEST(Locale, TimeFormats) {
  EXPECT_EQ(plat::TimeSeparatorOf("%H:%M:%S"), ':');
  EXPECT_EQ(plat::TimeSeparatorOf("%H.%M.%S"), '.');
  EXPECT_EQ(plat::TimeSeparatorOf("%T"), ':');
  EXPECT_EQ(plat::TimeSeparatorOf("%Hh%M"), 0);
  EXPECT_EQ(plat::TimeSeparatorOf(""), 0);
}

// Only the argument holding a space gains quotes; "/H" stays bare.
TEST(Process, Facts) {
  char a0[] = "prog", a1[] = "my script.ini", a2[] = "/H";
  char* argv[] = {a0, a1, a2, nullptr};
  EXPECT_EQ(plat::CommandLine(3, argv), "prog \"my script.ini\" /H");
  // ProgramFile must name the running test binary.
  EXPECT_NE(plat::ProgramFile().find("test_common"), std::string::npos);
  EXPECT_LE(plat::ComputerName().size(), 15u);
  EXPECT_EQ(plat::NullDevice(), "/dev/null");
  {
    ScopedEnv v("VELDRUNE_TEST_VAR", "value");
    EXPECT_EQ(plat::GetEnv("VELDRUNE_TEST_VAR"), "value");
  }
  // Once ScopedEnv restores it, an unset variable reads as an empty string.
  EXPECT_EQ(plat::GetEnv("VELDRUNE_TEST_VAR"), "");
  // ShowErrorMessage writes to stderr and adds the newline itself.
  testing::internal::CaptureStderr();
  plat::ShowErrorMessage("IO Error: 2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "IO Error: 2\n");
}

// HOME points into the temporary folder; unset XDG variables fall back to folders under it, set
// ones win with any trailing slash removed, and SettingsFolders lists the user's config folder
// before the build's system one.
TEST(StandardFolders, ComeFromTheXdgVariablesOrHome) {
  TempFolder tmp;
  ScopedEnv home("HOME", tmp.Path() + "home");
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(plat::UserAppDataFolder(), tmp.Path() + "home/.local/share");
    EXPECT_EQ(plat::DocumentsFolder(), tmp.Path() + "home/Documents");
    EXPECT_TRUE(plat::IsFolder(tmp.Path() + "home/.local/share"));  // the log's folder is made
    EXPECT_FALSE(plat::IsFolder(tmp.Path() + "home/Documents"));    // the documents folder is not
    EXPECT_EQ(plat::SettingsFolders(), (std::vector<std::string>{tmp.Path() + "home/.config", VELDRUNE_SYSCONFDIR}));
    EXPECT_FALSE(plat::IsFolder(tmp.Path() + "home/.config"));
  }
  {
    // Given with a trailing slash, returned without one.
    ScopedEnv data("XDG_DATA_HOME", tmp.Path() + "xdg/data/");
    ScopedEnv docs("XDG_DOCUMENTS_DIR", tmp.Path() + "xdg/docs");
    ScopedEnv config2("XDG_CONFIG_HOME", tmp.Path() + "xdg/config/");
    EXPECT_EQ(plat::UserAppDataFolder(), tmp.Path() + "xdg/data");
    EXPECT_EQ(plat::DocumentsFolder(), tmp.Path() + "xdg/docs");
    EXPECT_FALSE(plat::IsFolder(tmp.Path() + "xdg/docs"));
    EXPECT_EQ(plat::SettingsFolders(), (std::vector<std::string>{tmp.Path() + "xdg/config", VELDRUNE_SYSCONFDIR}));
  }
  {
    // The user's XDG settings name the documents folder.
    ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    // user-dirs.dirs is read from XDG_CONFIG_HOME; a quoted value has $HOME replaced by HOME's
    // value, and other entries in the file are ignored.
    ScopedEnv config2("XDG_CONFIG_HOME", tmp.Path() + "cfg");
    std::filesystem::create_directories(tmp.Path() + "cfg");
    tmp.Write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(plat::DocumentsFolder(), tmp.Path() + "home/Papers");
    EXPECT_FALSE(plat::IsFolder(tmp.Path() + "home/Papers"));
    tmp.Write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=Papers\n");  // not valid there: the default
    EXPECT_EQ(plat::DocumentsFolder(), tmp.Path() + "home/Documents");
  }
  // The machine-wide folder is the system's (the package makes the program's own in it).
  EXPECT_EQ(plat::CommonAppDataFolder(), VELDRUNE_LOCALSTATEDIR "/lib");
  EXPECT_TRUE(plat::InstallMakesCommonFolder());
}

// With HOME unset, the password entry's home folder serves; trailing slashes are trimmed before
// comparing, though a lone "/" is kept.
TEST(StandardFolders, WithoutHomeTheUsersOwnHomeFolderServes) {
  const struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  std::string home = pw->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  ScopedEnv unsetHome("HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(plat::UserAppDataFolder(), home + "/.local/share");
}

// A non-executable file is passed over; with both folders on PATH the program in bin2 is chosen
// over the one in bin1 and gets " --calc" added, bin1 alone yields its program bare, and PATH with
// no usable entry, even an empty one, yields "".
TEST(StandardFolders, SpreadsheetProgramOnPath) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp.Path() + "bin1");
  std::filesystem::create_directory(tmp.Path() + "bin2");
  auto program = [&](const std::string& name, bool executable) {
    std::string p = tmp.Write(name, "#!/bin/sh\n");
    chmod(p.c_str(), executable ? 0755 : 0644);
  };
  program("bin1/localc", false);  // not executable: passed over
  program("bin1/gnumeric", true);
  program("bin2/soffice", true);
  {
    ScopedEnv path("PATH", tmp.Path() + "bin1:" + tmp.Path() + "bin2");
    EXPECT_EQ(plat::FindSpreadsheetProgram(), tmp.Path() + "bin2/soffice --calc");
  }
  {
    ScopedEnv path("PATH", tmp.Path() + "bin1");
    EXPECT_EQ(plat::FindSpreadsheetProgram(), tmp.Path() + "bin1/gnumeric");
  }
  {
    ScopedEnv path("PATH", tmp.Path() + "missing:");
    EXPECT_EQ(plat::FindSpreadsheetProgram(), "");
  }
}

}  // namespace

#endif  // _WIN32
