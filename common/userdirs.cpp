// The user's XDG folder settings: user-dirs.dirs holds shell assignments such as
//   XDG_DOCUMENTS_DIR="$HOME/Documents"
// written by xdg-user-dirs-update; only this form (and an absolute path in
// place of "$HOME/...") is valid there, anything else is skipped.
#include "common/userdirs.h"

namespace {

const char* const kDocumentsKey = "XDG_DOCUMENTS_DIR";

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// The folder of one line, or "" when the line is no valid documents line.
std::string FolderOfLine(const std::string& line, const std::string& home) {
  size_t i = SkipBlanks(line, 0);
  const std::string key = kDocumentsKey;
  if (line.compare(i, key.size(), key) != 0) return std::string();
  i = SkipBlanks(line, i + key.size());
  if (i >= line.size() || line[i] != '=') return std::string();
  i = SkipBlanks(line, i + 1);
  if (i >= line.size() || line[i] != '"') return std::string();
  ++i;
  std::string folder;
  const std::string homeVar = "$HOME";
  if (line.compare(i, homeVar.size(), homeVar) == 0) {
    i += homeVar.size();
    if (i < line.size() && line[i] != '/' && line[i] != '"') return std::string();  // $HOMEX
    if (home.empty()) return std::string();
    folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") folder.clear();  // "/" + "/rest"
  } else if (i >= line.size() || line[i] != '/') {
    return std::string();
  }
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      if (folder.empty()) return "/";  // "$HOME" of the home folder "/"
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    folder += line[i];
  }
  return std::string();  // no closing quote
}

}  // namespace

std::string DocumentsDirFrom(const std::string& userDirs, const std::string& home) {
  std::string found;
  size_t start = 0;
  while (start < userDirs.size()) {
    size_t end = userDirs.find('\n', start);
    if (end == std::string::npos) end = userDirs.size();
    std::string line = userDirs.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string folder = FolderOfLine(line, home);
    if (!folder.empty()) found = folder;
    start = end + 1;
  }
  return found;
}
