// INI files by the profile-file rules of Windows.
#include "common/inifile.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "dewriter.h"

namespace {

using detest::TempFolder;

const char* const kScript =
    "; a script for the console program\n"
    "Orphan=before any section\n"
    "[Database]\n"
    "  Path = /data/dease/  \n"
    "NAME=Sales ; not a comment\n"
    "  ; Commented=1\n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Mismatched=\"x'\n"
    "OnlyOpen=\"x\n"
    "Empty=\n"
    "Dup=first\n"
    "dup=second\n"
    "no equals sign here\n"
    "Spaced Key = a = b\n"
    "\n"
    "[ Output ]\n"
    "Dates=British\n"
    "[database]\n"
    "Extra=in the second block\n"
    "[Tables]\n"
    "A=1\n"
    "B = \"2\"\n"
    "a=3\n";

// The script as written on Windows: CRLF line ends, no line end after the last line.
std::string WindowsText(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  out.resize(out.size() - 2);
  return out;
}

struct ReadCase {
  const char* section;
  const char* key;
  const char* expected;
};

const ReadCase kReadCases[] = {
    {"Database", "Path", "/data/dease/"},              // blanks around key and value trimmed
    {"DATABASE", "name", "Sales ; not a comment"},     // case-insensitive; ';' after a value kept
    {"Database", "Commented", "<default>"},            // comment line
    {"Database", "Quoted", "  spaced  "},              // double quotes removed, inner blanks kept
    {"Database", "Single", "x"},                       // single quotes removed
    {"Database", "Mismatched", "\"x'"},                // quotes that do not pair stay
    {"Database", "OnlyOpen", "\"x"},
    {"Database", "Empty", ""},                         // empty value, not the default
    {"Database", "Absent", "<default>"},               // absent key
    {"Database", "Dup", "first"},                      // first occurrence counts
    {"Database", "no equals sign here", "<default>"},  // line without '='
    {"Database", "Spaced Key", "a = b"},               // first '=' splits
    {"Database", "Extra", "<default>"},                // only the first block of a section counts
    {"Database", "Dates", "<default>"},                // keys of the next section do not leak
    {"output", "DATES", "British"},                    // blanks inside the brackets trimmed
    {"Missing", "Path", "<default>"},
    {"Tables", "B", "2"},
};

class IniRead : public ::testing::TestWithParam<bool> {};

TEST_P(IniRead, ReadsByTheProfileRules) {
  TempFolder tmp;
  std::string text = GetParam() ? WindowsText(kScript) : kScript;
  TIniFile ini(tmp.Write("script.ini", text));
  for (const ReadCase& c : kReadCases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Database", "Output", "Tables"}));

  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ini.ReadSectionValues("TABLES"), (Values{{"A", "1"}, {"B", "2"}, {"a", "3"}}));
  EXPECT_EQ(ini.ReadSectionValues("Database"),
            (Values{{"Path", "/data/dease/"},
                    {"NAME", "Sales ; not a comment"},
                    {"Quoted", "  spaced  "},
                    {"Single", "x"},
                    {"Mismatched", "\"x'"},
                    {"OnlyOpen", "\"x"},
                    {"Empty", ""},
                    {"Dup", "first"},
                    {"dup", "second"},
                    {"Spaced Key", "a = b"}}));
  EXPECT_TRUE(ini.ReadSectionValues("Missing").empty());
}

INSTANTIATE_TEST_SUITE_P(LineEnds, IniRead, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "CrLfNoFinalEnd" : "Lf"; });

TEST(IniFile, MissingFileIsEmpty) {
  TempFolder tmp;
  TIniFile ini(tmp.Path() + "none.ini");
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadString("Paths", "UserAppDataPath", "def"), "def");
}

TEST(IniFile, ByteOrderMarkBeforeFirstSection) {
  TempFolder tmp;
  TIniFile ini(tmp.Write("bom.ini", "\xEF\xBB\xBF[Database]\nName=Sales\n"));
  EXPECT_EQ(ini.ReadString("Database", "Name", ""), "Sales");
}

// Notepad's "Unicode" (UTF-16 LE) and "Unicode big endian", with their byte
// order marks: read as UTF-8, and written back in UTF-16 as they came.
TEST(IniFile, Utf16WithByteOrderMarkIsReadAndWrittenBackAsItCame) {
  // "[Database]", then "Name=Café 📁" (U+00E9, and U+1F4C1 as a surrogate pair), CRLF line ends.
  const std::string le = std::string("\xFF\xFE") + std::string("[\0D\0a\0t\0a\0b\0a\0s\0e\0]\0\r\0\n\0", 24) +
                         std::string("N\0a\0m\0e\0=\0C\0a\0f\0\xE9\0 \0\x3D\xD8\xC1\xDC\r\0\n\0", 28);
  std::string be = "\xFE\xFF";
  for (size_t i = 2; i + 1 < le.size(); i += 2) {
    be += le[i + 1];
    be += le[i];
  }
  for (const std::string& bytes : {le, be}) {
    SCOPED_TRACE(bytes == le ? "little endian" : "big endian");
    TempFolder tmp;
    const std::string path = tmp.Write("unicode.ini", bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Database", "Name", ""), "Caf\xC3\xA9 \xF0\x9F\x93\x81");
    ini.WriteString("Database", "Name", "Caf\xC3\xA9 \xF0\x9F\x93\x81");
    ini.UpdateFile();
    EXPECT_EQ(tmp.Read("unicode.ini"), bytes);
  }
}

struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

const WriteCase kWriteCases[] = {
    {"replaces the first occurrence, keeps the rest",
     "; settings\n[Main]\n  Path = /old/ \nPath=/second/\n; note\nOther=1\n",
     "main", "PATH", "/new/",
     "; settings\n[Main]\nPath=/new/\nPath=/second/\n; note\nOther=1\n"},
    {"appends a key at the end of its section",
     "[Main]\nA=1\n\n[Next]\nB=2\n",
     "Main", "C", "3",
     "[Main]\nA=1\nC=3\n\n[Next]\nB=2\n"},
    {"appends a new section at the end",
     "[Main]\nA=1",
     "Other", "Key", "v",
     "[Main]\nA=1\n\n[Other]\nKey=v\n"},
    {"keeps CRLF line ends",
     "[Main]\r\nA=1\r\n",
     "Main", "A", "2",
     "[Main]\r\nA=2\r\n"},
    {"a new file",
     "",
     "Main", "A", "1",
#ifdef _WIN32
     "[Main]\r\nA=1\r\n"},  // Windows' own line ends for a new file
#else
     "[Main]\nA=1\n"},
#endif
};

TEST(IniFile, WriteStringKeepsEveryOtherLine) {
  for (const WriteCase& c : kWriteCases) {
    TempFolder tmp;
    std::string path = tmp.Path() + "settings.ini";
    if (*c.before != '\0') tmp.Write("settings.ini", c.before);
    TIniFile ini(path);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.value) << c.name;
    ini.UpdateFile();
    EXPECT_EQ(tmp.Read("settings.ini"), c.after) << c.name;
  }
}

TEST(IniFile, UpdateFileThatCannotBeWrittenRaises) {
  TempFolder tmp;
  TIniFile ini(tmp.Path() + "missing/settings.ini");
  ini.WriteString("Main", "A", "1");
  try {
    ini.UpdateFile();
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
#ifdef _WIN32
    EXPECT_EQ(e.Code(), 3);  // ERROR_PATH_NOT_FOUND
#else
    EXPECT_EQ(e.Code(), ENOENT);
#endif
    EXPECT_EQ(e.FileName(), tmp.Path() + "missing/settings.ini");
  }
}

}  // namespace
