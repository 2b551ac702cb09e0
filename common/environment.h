// The program's environment record, filled once at start-up, and the standard folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TEnvironment {
  std::string ProgramPath;         // folder of the program file, ending in PathDelim
  std::string ProgramName;         // file name of the program file
  std::string BuildStamp;          // last-write time "yyyymmdd:hhmm", or empty
  std::string CommonAppDataPath;   // ends in PathDelim unless empty
  std::string UserAppDataPath;     // ends in PathDelim unless empty
  std::string SpreadsheetProgram;  // command of the spreadsheet program, or empty
  std::string DocumentsPath;       // ends in PathDelim unless empty
  std::string ComputerName;
  std::string ToolChain;
  uintptr_t AppHandle = 0;
};

extern TEnvironment Environment;

// Fills Environment unless ProgramPath is already set; later calls change nothing.
void InitEnvironment(uintptr_t windowHandle);
// Fills `env` as InitEnvironment does, from the given program file (for tests).
void FillEnvironment(TEnvironment& env, const std::string& programFile, uintptr_t windowHandle);
// The places of "Environment.ini" in the order they are looked at (the first
// found is read): beside the program, then on POSIX
// <user configuration folder>/veldrune2009/ and <sysconfdir>/veldrune2009/.
std::vector<std::string> EnvironmentIniCandidates(const std::string& programPath);

// folder + relative, with one separator between them (see the notes in environment.cpp).
std::string JoinPath(const std::string& folder, const std::string& relative);
std::string FindSpreadsheetProgram();

// The standard folders (without final separator).
std::string GetSpecialFolder(uintptr_t windowHandle, int folderId);
std::string CommonAppDataFolder();
std::string UserAppDataFolder();
std::string DocumentsFolder();

inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_APPDATA = 0x1A;
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;
