// What both definition readers share: the names of system forms' definition
// files and the lines of a field text.
#include "delib/definitionreaders.h"

#include <array>

#include "common/genutils.h"

// Compares UpperAZ(name) with each upper-cased name in the table, so "Users" and "USERS" both give
// "userform". Any name not in the table, such as one with an extra space, gives an empty stem.
std::string SystemFormStem(std::string_view name) {
  struct Entry {
    const char* Name;  // upper-cased
    const char* Stem;
  };
  static constexpr std::array<Entry, 10> kStems{{
      {"CONFIGURATION", "configur"},
      {"CUSTOM FUNCTIONS", "cdfsform"},
      {"MENUS", "menuform"},
      {"PRINTERS", "printers"},
      {"RELATIONSHIPS", "relation"},
      {"REPORT DIRECTORY", "repoform"},
      {"SCREEN STYLES", "scrstyle"},
      {"USERS", "userform"},
      {"LOCATIONS", "location"},
      {"MASKS", "MaskForm"},
  }};
  const std::string upper = UpperAZ(name);
  for (const Entry& e : kStems) {
    if (upper == e.Name) return e.Stem;
  }
  return std::string();
}

// Each '\r' closes a line, so "a\rb\r" gives "a", "b", "" and empty text gives one empty line. A
// '\n' stays inside its line.
std::vector<std::string> SplitFieldText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) break;
    lines.emplace_back(text.substr(start, cr - start));
    start = cr + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}
