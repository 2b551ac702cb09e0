// Handlers of the database selection dialog.
#include "desktop/logic/dbsellogic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/codepage.h"
#include "delib/catalog.h"

#include "delib/discovery.h"
#include "common/genutils.h"
#include "common/platform.h"

namespace {

// True when the folder can be made the current folder; the current folder is
// put back afterwards.
bool CanEnter(const std::string& folder) {
  // The current folder is process-wide, so for a moment this changes where relative paths point.
  const std::string previous = plat::GetCurrentFolder();
  if (!plat::SetCurrentFolder(folder)) return false;
  plat::SetCurrentFolder(previous);
  return true;
}

// The folders in `folder`, hidden ones left out, sorted without regard to case.
std::vector<std::string> Subfolders(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
#ifdef _WIN32
  // On Windows the UTF-8 name goes through a wide path, so non-ASCII folder names can be listed.
  fs::directory_iterator it(fs::path(plat::WidePath(folder)), ec);
#else
  fs::directory_iterator it(fs::path(folder), ec);
#endif
  // An error ends the listing. An unreadable folder gives the names read so far, or none.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate error code lets an entry whose kind cannot be read be skipped without ending the
    // listing.
    std::error_code kind;
    if (!it->is_directory(kind)) continue;
    const auto u8 = it->path().filename().u8string();
    std::string name(u8.begin(), u8.end());
    if (name.empty() || name.front() == '.') continue;
    names.push_back(std::move(name));
  }
  // The sort ignores the case of each byte with tolower. Bytes of multi-byte UTF-8 characters
  // compare as they are.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  return names;
}

}  // namespace

std::string SubfolderItem(const std::string& name) { return "[" + name + "]"; }

std::string DatabaseLabel(uint8_t version, const std::string& storedName) {
  std::string label = VersionLabel(version);
  // Used when VersionLabel has no label for this version. For example, version 5 gives "Version 5
  // " followed by the name.
  if (label.empty()) label = version == kVersion7 ? "Release 7  " : "Version " + std::to_string(version) + "  ";
  return label + StoredTextToUtf8(storedName, DefaultCodePage(version));
}

std::string UpFolderText(const std::string& text) {
  size_t end = text.size();
  while (end > 1 && text[end - 1] == PathDelim) --end;
  // For "/data/db/", the trailing separator is skipped (end 8), the last separator is found at 5,
  // and the result is "/data/". For a root such as "/", end stays 1 and the separator at 0 leaves
  // the text unchanged.
  const size_t last = text.rfind(PathDelim, end == 0 ? 0 : end - 1);
  if (last == std::string::npos || last + 1 >= end) return text;  // no separator, or the root
  return text.substr(0, last + 1);
}

std::string EmptyFolderNote(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(folder);
  const fs::file_status status = fs::status(path, ec);
  // A missing folder is reported before the kind check, so a missing path never reads as "not a
  // folder".
  if (!fs::exists(status)) return kNoSuchFolder;
  if (!fs::is_directory(status)) return kNotAFolder;
  fs::directory_iterator listing(path, ec);
  // Only opening the listing is tried. A folder that opens has no database in it.
  if (ec) return kFolderUnreadable + ec.message() + ".";
  return kNoDatabases;
}

void DialogLogic::SetStartFolder(TDialogState& s, const std::string& folder) const {
  if (folder.empty()) return;
  const std::string start = CanEnter(folder) ? folder : std::string(kFallbackFolder);
  s.FolderText = start;
  s.PickerBase = start;
}

void DialogLogic::Opened(TDialogState& s) const {
  s.Note.clear();
  s.ChosenDictionary.clear();
  s.SelectedIndex = -1;
  s.CloseRequested = false;
  Scan(s);
}

void DialogLogic::Scan(TDialogState& s) const {
  s.ListItems.clear();
  s.DictionaryFiles.clear();
  s.Damage.clear();
  s.Subfolders.clear();
  s.SelectedIndex = -1;
  s.ChosenDictionary.clear();
  s.Note.clear();
  DiscoverySink sink;
  // DatabaseFolder comes from discovery. It is the base for both the subfolder listing and the
  // folder entered by Choose.
  sink.Folder = [&s](const std::string& scanned) { s.DatabaseFolder = scanned; };
  // ListItems, DictionaryFiles and Damage grow together, so index i means the same entry in each.
  // Subfolder items are appended to ListItems only, after them.
  sink.Entry = [&s](const DatabaseEntry& entry) {
    s.ListItems.push_back(DatabaseLabel(entry.Version, entry.DatabaseName));
    s.DictionaryFiles.push_back(entry.DictionaryFile);
    s.Damage.emplace_back();
  };
  sink.Damaged = [&s](const std::string& file, const std::string& error) {
    s.ListItems.push_back(kDamagedLabel + file + ": " + error);
    s.DictionaryFiles.push_back(file);
    s.Damage.push_back(error);
  };
  FindDatabases(s.FolderText, sink);
  // The first entry with no damage text is selected. If every entry is damaged, the selection
  // stays at -1.
  for (size_t i = 0; i < s.Damage.size(); ++i) {
    if (s.Damage[i].empty()) {
      s.SelectedIndex = static_cast<int>(i);
      break;
    }
  }
  if (!s.FolderText.empty()) {
    s.Subfolders = Subfolders(s.DatabaseFolder.empty() ? s.FolderText : s.DatabaseFolder);
    for (const std::string& name : s.Subfolders) s.ListItems.push_back(SubfolderItem(name));
  }
  // A note appears only when discovery listed nothing, sound or damaged. It then tells a folder
  // with subfolders apart from a missing, odd or empty one.
  if (s.DictionaryFiles.empty() && !s.FolderText.empty())
    s.Note = s.Subfolders.empty() ? EmptyFolderNote(s.FolderText) : std::string(kNoDatabasesHere);
  s.FocusList = true;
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
  // At the root, or for a text with no separator, there is no rescan.
  if (up == s.FolderText) return;
  s.FolderText = up;
  s.PickerBase = up;
  Scan(s);
}

void DialogLogic::Choose(TDialogState& s) const {
  // Subfolder items come after the dictionaries. For example, with 2 dictionaries and
  // SelectedIndex 3, folder is 1, the second subfolder. The value is used only when the check
  // below finds the index past the dictionaries.
  const size_t folder = s.SelectedIndex < 0 ? 0 : static_cast<size_t>(s.SelectedIndex) - s.DictionaryFiles.size();
  if (s.SelectedIndex >= 0 && static_cast<size_t>(s.SelectedIndex) >= s.DictionaryFiles.size() &&
      folder < s.Subfolders.size()) {
    // A subfolder: look in it.
    s.FolderText = AddBackslash(s.DatabaseFolder + s.Subfolders[folder]);
    s.PickerBase = s.FolderText;
    Scan(s);
    return;
  }
  const bool selected = s.SelectedIndex >= 0 && static_cast<size_t>(s.SelectedIndex) < s.DictionaryFiles.size();
  if (!selected) {
    s.Note = kNoSelection;
    return;
  }
  const size_t i = static_cast<size_t>(s.SelectedIndex);
  // A damaged entry keeps the dialog open and shows its reason.
  if (i < s.Damage.size() && !s.Damage[i].empty()) {
    s.Note = kDamagedChosen + s.Damage[i];
    return;
  }
  s.ChosenDictionary = s.DictionaryFiles[i];
  s.Note.clear();
  s.CloseRequested = true;
}

// ChosenDictionary is left as Opened or Scan cleared it or Choose set it.
void DialogLogic::Cancel(TDialogState& s) const { s.CloseRequested = true; }
