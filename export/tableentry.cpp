// The parts of an export entry.
#include "export/tableentry.h"

#include <algorithm>
#include <string_view>

#include "common/genutils.h"
#include "common/platform.h"

// Uses substr with find's npos as the length, so an entry without "=" is its own table name and
// "Stock=D" gives "Stock"; an empty entry gives an empty name.
std::string TableName(const std::string& tableEntry) {
  return tableEntry.substr(0, tableEntry.find('='));
}

char SelectionLetter(const std::string& tableEntry) {
  const size_t eq = tableEntry.find('=');
  if (eq == std::string::npos) return 'L';
  const char c = FirstCharOr(std::string_view(tableEntry).substr(eq + 1), 'L');
  // Only ASCII a to z are upper-cased, and the letter is not checked against L, D or A here: "T=x"
  // gives 'X' and "T=1" gives '1'.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string OutputName(const std::string& tableName) {
  // Both separators go on every platform, whatever ForbiddenInFileName allows, so "a/b\c" becomes
  // "abc".
  std::string name = RemoveChar(RemoveChar(tableName, '/'), '\\');
  name.erase(std::remove_if(name.begin(), name.end(), plat::ForbiddenInFileName), name.end());
  return name;
}

bool OutputNameLeavesOut(const std::string& tableName) {
  return std::any_of(tableName.begin(), tableName.end(), plat::ForbiddenInFileName);
}
