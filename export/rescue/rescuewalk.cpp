// The walk of a rescue: the dictionaries under a tree, shards, output names.
#include "export/rescue/rescuewalk.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string_view>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/catalog.h"
#include "delib/discovery.h"
#include "delib/inspection.h"
#include "export/rescue/rescuefiles.h"
#include "export/core/tableentry.h"

namespace {

void Walk(const std::string& tree, const std::string& rel, const std::string& skip,
          std::vector<TFoundDictionary>& found, std::vector<std::string>& problems, int depth,
          const std::function<bool()>& cancel) {
  if (cancel && cancel()) return;
  const std::string folder = Under(tree, rel.empty() ? rel : rel + "/");
  std::vector<plat::FolderEntry> entries;
  std::string error;
  if (!plat::ReadFolder(folder, entries, error)) {
    problems.push_back("the folder " + folder + " cannot be read: " + error);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const plat::FolderEntry& a, const plat::FolderEntry& b) { return a.Name < b.Name; });
  // A folder of a dictionary's name is listed too: it is reported as a damaged database.
  for (const plat::FolderEntry& e : entries) {
    if (e.Link) continue;
    if (plat::MatchesPattern(e.Name, kDictionaryPattern)) found.push_back({rel, e.Name});
  }
  if (depth > 200) {
    problems.push_back("the folder " + folder + " lies too deep: its sub-folders are left out");
    return;
  }
  for (const plat::FolderEntry& e : entries) {
    if (!e.Folder || e.Link) continue;
    const std::string sub = Joined(rel, e.Name);
    if (!skip.empty() && SameFolder(Under(tree, sub), skip)) continue;
    Walk(tree, sub, skip, found, problems, depth + 1, cancel);
  }
}

}  // namespace

std::vector<TFoundDictionary> WalkTree(const std::string& tree, const std::string& skip,
                                       std::vector<std::string>& problems, const std::function<bool()>& cancel) {
  std::vector<TFoundDictionary> found;
  Walk(AddBackslash(tree), "", skip, found, problems, 0, cancel);
  std::sort(found.begin(), found.end(), [](const TFoundDictionary& a, const TFoundDictionary& b) {
    return a.Folder != b.Folder ? a.Folder < b.Folder : a.Dictionary < b.Dictionary;
  });
  return found;
}

int ShardOf(const std::string& folder, const std::string& dictionary, int count) {
  // FNV-1a over the folder, a NUL and the dictionary's name upper-cased.
  const uint64_t hash = FolderHash(folder, UpperAZ(dictionary));
  return count <= 1 ? 1 : static_cast<int>(hash % static_cast<uint64_t>(count)) + 1;
}

std::string SafeFileName(const std::string& name) { return PortableName(name); }

// Folder names of the databases of one folder: their names made safe, a
// suffix only where two would be the same (letter case ignored).
void NameOutputs(std::vector<TRescueJob>& jobs, const std::string& tree, int codePage,
                 const std::function<bool()>& cancel) {
  std::map<std::string, std::set<std::string>> taken;  // folder -> upper-cased names given
  // The run's own files at the top of the output folder are no database's.
  taken[""] = {"MANIFEST.JSON", "REPORT.HTML", ".RESCUE"};
  for (TRescueJob& job : jobs) {
    if (cancel && cancel()) return;
    std::string name;
    {
      TDEInfoRec db;
      db.SetDatabasePath(AddBackslash(Under(tree, job.Found.Folder)));
      db.SetDictionaryFile(job.Found.Dictionary);
      try {
        if (plat::IsFolder(AddBackslash(Under(tree, job.Found.Folder)) + job.Found.Dictionary)) throw EDELibError("");
        db.Reload();
        name = StoredTextToUtf8(db.DatabaseName(), EffectiveCodePage(codePage, db.Version()));
      } catch (const std::exception&) {
        name.clear();
      }
    }
    if (name.empty()) name = job.Found.Dictionary;
    std::string safe = SafeFileName(name);
    std::set<std::string>& used = taken[job.Found.Folder];
    std::string candidate = safe;
    for (int n = 2; used.count(UpperAZ(candidate)); ++n) candidate = safe + " (" + std::to_string(n) + ")";
    used.insert(UpperAZ(candidate));
    job.Output = Joined(job.Found.Folder, candidate);
  }
}

