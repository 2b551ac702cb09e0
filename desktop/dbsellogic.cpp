// Handlers of the database selection dialog.
#include "dbsellogic.h"

#include "discovery.h"
#include "genutils.h"
#include "platform.h"

namespace {

// True when the folder can be made the current folder; the current folder is
// put back afterwards.
bool CanEnter(const std::string& folder) {
  // The test changes the process's current folder for a moment; a folder that cannot be entered
  // leaves it as it was.
  const std::string previous = plat::GetCurrentFolder();
  if (!plat::SetCurrentFolder(folder)) return false;
  plat::SetCurrentFolder(previous);
  return true;
}

}  // namespace

std::string UpFolderText(const std::string& text) {
  // LastCharPos gives a 1-based position, 0 without a separator. Traced: "/data/db/" gives last 9,
  // rest "/data/db", previous 6, result "/data/"; "/" gives last 1, rest "", result "".
  const int last = LastCharPos(PathDelim, text);
  // A text with no separator has no level above it and comes back unchanged.
  if (last == 0) return text;
  std::string rest = text.substr(0, static_cast<size_t>(last - 1));
  const int previous = LastCharPos(PathDelim, rest);
  if (previous != 0) rest.resize(static_cast<size_t>(previous));
  return rest;
}

void DialogLogic::SetStartFolder(TDialogState& s, const std::string& folder) const {
  if (folder.empty()) return;
  // The fallback is taken without a check that it can be entered, and nothing is scanned here.
  const std::string start = CanEnter(folder) ? folder : std::string(kFallbackFolder);
  s.FolderText = start;
  s.PickerBase = start;
}

void DialogLogic::Scan(TDialogState& s) const {
  // ListItems and DictionaryFiles are cleared and filled together, so entry i of the list names
  // file i; SelectedIndex is reset because an old index would point into the new list.
  s.ListItems.clear();
  s.DictionaryFiles.clear();
  s.SelectedIndex = -1;
  s.ChosenDictionary.clear();
  DiscoverySink sink;
  sink.Folder = [&s](const std::string& scanned) { s.DatabaseFolder = scanned; };
  sink.Entry = [&s](const DatabaseEntry& entry) {
    s.ListItems.push_back(entry.DisplayText);
    s.DictionaryFiles.push_back(entry.DictionaryFile);
  };
  FindDatabases(s.FolderText, sink);
}

void DialogLogic::PickFolder(TDialogState& s) const {
  // AskFolder may be unset; the button then does nothing.
  if (!hooks_.AskFolder) return;
  const std::optional<std::string> picked = hooks_.AskFolder(s.PickerBase);
  if (!picked) return;
  s.FolderText = *picked;
  s.PickerBase = *picked;
  // Unlike UpFolder, a picked folder is scanned at once.
  Scan(s);
}

void DialogLogic::UpFolder(TDialogState& s) const {
  const std::string up = UpFolderText(s.FolderText);
  // Without a separator the text stays as it is, and this return also keeps PickerBase from being
  // set to it.
  if (up == s.FolderText && LastCharPos(PathDelim, s.FolderText) == 0) return;
  s.FolderText = up;
  s.PickerBase = up;
}

void DialogLogic::Choose(TDialogState& s) const {
  // A selection of -1 or past the list leaves ChosenDictionary as Scan left it, yet the dialog
  // still closes.
  if (s.SelectedIndex >= 0 && static_cast<size_t>(s.SelectedIndex) < s.DictionaryFiles.size())
    s.ChosenDictionary = s.DictionaryFiles[static_cast<size_t>(s.SelectedIndex)];
  s.CloseRequested = true;
}

void DialogLogic::Cancel(TDialogState& s) const { s.CloseRequested = true; }
