// Handlers of the database selection dialog.
#include "desktop/logic/dbsellogic.h"

#include <filesystem>
#include <system_error>

#include "delib/discovery.h"
#include "common/genutils.h"
#include "common/platform.h"

namespace {

// True when the folder can be made the current folder; the current folder is
// put back afterwards.
bool CanEnter(const std::string& folder) {
  const std::string previous = plat::GetCurrentFolder();
  if (!plat::SetCurrentFolder(folder)) return false;
  plat::SetCurrentFolder(previous);
  return true;
}

}  // namespace

std::string UpFolderText(const std::string& text) {
  size_t end = text.size();
  while (end > 1 && text[end - 1] == PathDelim) --end;
  const size_t last = text.rfind(PathDelim, end == 0 ? 0 : end - 1);
  if (last == std::string::npos || last + 1 >= end) return text;  // no separator, or the root
  return text.substr(0, last + 1);
}

std::string EmptyFolderNote(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(folder);
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return kNoSuchFolder;
  if (!fs::is_directory(status)) return kNotAFolder;
  fs::directory_iterator listing(path, ec);
  if (ec) return kFolderUnreadable + ec.message() + ".";
  return kNoDatabases;
}

void DialogLogic::SetStartFolder(TDialogState& s, const std::string& folder) const {
  if (folder.empty()) return;
  const std::string start = CanEnter(folder) ? folder : std::string(kFallbackFolder);
  s.FolderText = start;
  s.PickerBase = start;
}

void DialogLogic::Scan(TDialogState& s) const {
  s.ListItems.clear();
  s.DictionaryFiles.clear();
  s.Damage.clear();
  s.SelectedIndex = -1;
  s.ChosenDictionary.clear();
  s.Note.clear();
  DiscoverySink sink;
  sink.Folder = [&s](const std::string& scanned) { s.DatabaseFolder = scanned; };
  sink.Entry = [&s](const DatabaseEntry& entry) {
    s.ListItems.push_back(entry.DisplayText);
    s.DictionaryFiles.push_back(entry.DictionaryFile);
    s.Damage.emplace_back();
  };
  sink.Damaged = [&s](const std::string& file, const std::string& error) {
    s.ListItems.push_back(kDamagedLabel + file + ": " + error);
    s.DictionaryFiles.push_back(file);
    s.Damage.push_back(error);
  };
  FindDatabases(s.FolderText, sink);
  if (s.ListItems.empty() && !s.FolderText.empty()) s.Note = EmptyFolderNote(s.FolderText);
}

void DialogLogic::EnterFolder(TDialogState& s) const {
  s.PickerBase = s.FolderText;
  Scan(s);
}

void DialogLogic::PickFolder(TDialogState& s) const {
  if (!hooks_.AskFolder) return;
  const std::optional<std::string> picked = hooks_.AskFolder(s.PickerBase);
  if (!picked) return;
  s.FolderText = *picked;
  s.PickerBase = *picked;
  Scan(s);
}

void DialogLogic::UpFolder(TDialogState& s) const {
  const std::string up = UpFolderText(s.FolderText);
  if (up == s.FolderText) return;
  s.FolderText = up;
  s.PickerBase = up;
  Scan(s);
}

void DialogLogic::Choose(TDialogState& s) const {
  const bool selected = s.SelectedIndex >= 0 && static_cast<size_t>(s.SelectedIndex) < s.DictionaryFiles.size();
  if (!selected) {
    s.Note = kNoSelection;
    return;
  }
  const size_t i = static_cast<size_t>(s.SelectedIndex);
  if (i < s.Damage.size() && !s.Damage[i].empty()) {
    s.Note = kDamagedChosen + s.Damage[i];
    return;
  }
  s.ChosenDictionary = s.DictionaryFiles[i];
  s.Note.clear();
  s.CloseRequested = true;
}

void DialogLogic::Cancel(TDialogState& s) const { s.CloseRequested = true; }
