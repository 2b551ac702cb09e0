// Database discovery: every data dictionary of a folder, read once to learn
// its version and name.
#include "delib/discovery.h"

#include <exception>

#include "delib/catalog.h"
#include "common/genutils.h"
#include "common/platform.h"

namespace {
}  // namespace

std::string VersionLabel(uint8_t version) {
  switch (version) {
    case kVersion4x: return "4.x  ";
    case kVersion5x: return "5.x  ";
    case kVersionDfW: return "DfW  ";
    default: return std::string();
  }
}

void FindDatabases(const std::string& folder, const DiscoverySink& sink) {
  if (folder.empty()) return;
  const std::string scanned = AddBackslash(folder);
  if (sink.Folder) sink.Folder(scanned);
  for (const std::string& name : plat::ListFolder(scanned, kDictionaryPattern)) {
    TDEInfoRec db;
    db.SetDatabasePath(scanned);
    db.SetDictionaryFile(name);
    try {
      db.Reload();
    } catch (const std::exception& e) {
      // Without a sink for damaged dictionaries the error ends the scan; the
      // entries delivered so far stay with the caller.
      if (!sink.Damaged) throw;
      sink.Damaged(name, e.what());
      continue;
    }
    DatabaseEntry entry;
    entry.DisplayText = VersionLabel(db.Version()) + db.DatabaseName();
    entry.DictionaryFile = name;
    entry.Version = db.Version();
    entry.DatabaseName = db.DatabaseName();
    if (sink.Entry) sink.Entry(entry);
  }
}
