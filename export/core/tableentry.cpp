// The parts of an export entry.
#include "export/core/tableentry.h"

#include <algorithm>
#include <string_view>

#include "common/genutils.h"
#include "common/platform.h"

std::string TableName(const std::string& tableEntry) {
  return tableEntry.substr(0, tableEntry.find('='));
}

char SelectionLetter(const std::string& tableEntry) {
  const size_t eq = tableEntry.find('=');
  if (eq == std::string::npos) return 'L';
  const char c = FirstCharOr(std::string_view(tableEntry).substr(eq + 1), 'L');
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string OutputName(const std::string& tableName) {
  std::string name = RemoveChar(RemoveChar(tableName, '/'), '\\');
  name.erase(std::remove_if(name.begin(), name.end(), plat::ForbiddenInFileName), name.end());
  return name;
}

bool OutputNameLeavesOut(const std::string& tableName) {
  return std::any_of(tableName.begin(), tableName.end(), plat::ForbiddenInFileName);
}

std::string PortableName(const std::string& name) {
  std::string safe;
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      safe += '_';
    } else {
      safe += static_cast<char>(c);
    }
  }
  // Windows drops final dots and blanks; a name of dots alone is no name.
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.back() = '_';
  if (safe.empty()) safe = "_";
  static const char* const kReserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                          "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                          "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  std::string stem = UpperAZ(safe.substr(0, safe.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();  // "CON .txt" is CON too
  for (const char* r : kReserved)
    if (stem == r) return "_" + safe;
  return safe;
}

std::string OutputName(const std::string& tableName, bool portable) {
  return portable ? PortableName(tableName) : OutputName(tableName);
}

std::string RunOutputFileName(const std::string& name) {
  // Only '/' and '\\' are left out (as from every output name, on every system);
  // the portable rule then makes every other character a file system refuses
  // '_', here every final dot and blank, not only the last (Windows drops them all).
  std::string plain = RemoveChar(RemoveChar(name, '/'), '\\');
  for (size_t i = plain.size(); i > 0 && (plain[i - 1] == '.' || plain[i - 1] == ' '); --i) plain[i - 1] = '_';
  std::string safe = PortableName(plain);
  // No hidden file, no "..".
  for (char& c : safe) {
    if (c != '.') break;
    c = '_';
  }
  return safe;
}
