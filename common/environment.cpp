// The program's environment record: where the program lies, when it was built,
// the data folders (movable by an "Environment.ini") and a few facts about the
// machine. Filled once at start-up.
#include "common/environment.h"

#include <cstdio>

#include "common/genutils.h"
#include "common/inifile.h"
#include "common/platform.h"

TEnvironment Environment;

namespace {

#if defined(__clang__)
constexpr const char* kToolChain = "clang++ " __clang_version__ " C++20";
#elif defined(__GNUC__)
constexpr const char* kToolChain = "g++ " __VERSION__ " C++20";
#elif defined(_MSC_VER)
#define VELDRUNE_STR2(x) #x
#define VELDRUNE_STR(x) VELDRUNE_STR2(x)
constexpr const char* kToolChain = "MSVC " VELDRUNE_STR(_MSC_VER) " C++20";
#else
constexpr const char* kToolChain = "C++20";
#endif

// "yyyymmdd" + time separator + "hhmm" of the file's last write, or empty.
std::string BuildStampOf(const std::string& file) {
  plat::DateTime t;
  if (!plat::FileExists(file) || !plat::LastWriteTime(file, t)) return std::string();
  char date[32], time[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", t.Year, t.Month, t.Day);
  std::snprintf(time, sizeof time, "%02d%02d", t.Hour, t.Minute);
  return std::string(date) + plat::TimeSeparator() + time;
}

// A folder from section [Paths]: the standard folder is asked for first (it is
// created when missing, whether or not the key is there), then the key is read
// with that folder as default. A leading '$' stands for the program's folder.
std::string ReadPath(const TIniFile& ini, const std::string& key, uintptr_t windowHandle, int folderId,
                     const std::string& programPath) {
  std::string def = GetSpecialFolder(windowHandle, folderId);
  std::string value = AddBackslash(ini.ReadString("Paths", key, def));
  if (!value.empty() && value.front() == '$') value = JoinPath(programPath, value.substr(1));
  return value;
}

const char* const kEnvironmentIni = "Environment.ini";
const char* const kSettingsSubfolder = "veldrune2009";  // the package's name

}  // namespace

std::vector<std::string> EnvironmentIniCandidates(const std::string& programPath) {
  std::vector<std::string> files = {programPath + kEnvironmentIni};
  for (const std::string& folder : plat::SettingsFolders())
    files.push_back(AddBackslash(folder) + kSettingsSubfolder + PathDelim + kEnvironmentIni);
  return files;
}

void FillEnvironment(TEnvironment& env, const std::string& programFile, uintptr_t windowHandle) {
  env.AppHandle = windowHandle;
  size_t cut = programFile.rfind(PathDelim);
  if (cut == std::string::npos) {
    env.ProgramPath.clear();
    env.ProgramName = programFile;
  } else {
    env.ProgramPath = programFile.substr(0, cut + 1);
    env.ProgramName = programFile.substr(cut + 1);
  }
  env.BuildStamp = BuildStampOf(env.ProgramPath + env.ProgramName);

  // The first "Environment.ini" found is the only one read; none gives the defaults.
  std::string iniFile;
  for (const std::string& candidate : EnvironmentIniCandidates(env.ProgramPath)) {
    if (plat::FileExists(candidate)) {
      iniFile = candidate;
      break;
    }
  }
  TIniFile ini(iniFile);
  env.CommonAppDataPath = ReadPath(ini, "CommonAppDataPath", windowHandle, CSIDL_COMMON_APPDATA, env.ProgramPath);
  env.UserAppDataPath = ReadPath(ini, "UserAppDataPath", windowHandle, CSIDL_APPDATA, env.ProgramPath);
  // The program's own machine-wide folder. Where the installation makes it in
  // the system's folder, a run makes it only in a folder that Environment.ini names.
  if (!plat::InstallMakesCommonFolder() || env.CommonAppDataPath != AddBackslash(plat::CommonAppDataFolder())) {
    std::string own = env.CommonAppDataPath + "Quenlow" + PathDelim + "Pellmoor";
    plat::ForceFolders(own);  // a failure is of no consequence
  }
  env.DocumentsPath = ReadPath(ini, "UserAppDataPath", windowHandle, CSIDL_PERSONAL, env.ProgramPath);
  env.SpreadsheetProgram = FindSpreadsheetProgram();
  env.ComputerName = plat::ComputerName();
  env.ToolChain = kToolChain;
}

void InitEnvironment(uintptr_t windowHandle) {
  if (!Environment.ProgramPath.empty()) return;
  FillEnvironment(Environment, plat::ProgramFile(), windowHandle);
}

// An empty folder leaves the relative path as it is; otherwise exactly one
// separator stands between the two (one leading separator of `relative` is dropped).
std::string JoinPath(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  std::string base = AddBackslash(folder);
  if (relative.empty()) return base;
  if (relative.front() == PathDelim) return base + relative.substr(1);
  return base + relative;
}

std::string FindSpreadsheetProgram() { return plat::FindSpreadsheetProgram(); }

// The window handle would own any message the Windows shell shows; the
// folders themselves come from the platform layer. Unknown ids give "".
std::string GetSpecialFolder(uintptr_t windowHandle, int folderId) {
  (void)windowHandle;
  switch (folderId) {
    case CSIDL_COMMON_APPDATA:
      return plat::CommonAppDataFolder();
    case CSIDL_APPDATA:
      return plat::UserAppDataFolder();
    case CSIDL_PERSONAL:
      return plat::DocumentsFolder();
    default:
      return std::string();
  }
}

std::string CommonAppDataFolder() { return GetSpecialFolder(Environment.AppHandle, CSIDL_COMMON_APPDATA); }
std::string UserAppDataFolder() { return GetSpecialFolder(Environment.AppHandle, CSIDL_APPDATA); }
std::string DocumentsFolder() { return GetSpecialFolder(Environment.AppHandle, CSIDL_PERSONAL); }
