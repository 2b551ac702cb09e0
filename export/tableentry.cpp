// The parts of an export entry.
#include "export/tableentry.h"

#include <string_view>

#include "common/genutils.h"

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
  return RemoveChar(RemoveChar(tableName, '/'), '\\');
}

std::string RunOutputFileName(const std::string& name) {
  std::string safe = OutputName(name);
  for (char& c : safe) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  for (char& c : safe) {
    if (c != '.') break;
    c = '_';
  }
  for (size_t i = safe.size(); i > 0 && (safe[i - 1] == '.' || safe[i - 1] == ' '); --i) safe[i - 1] = '_';
  if (safe.empty()) safe = "_";
  const std::string upper = UpperAZ(safe.substr(0, safe.find('.')));
  const bool numbered = upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                        upper[3] >= '1' && upper[3] <= '9';
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || numbered) safe.insert(0, "_");
  return safe;
}
