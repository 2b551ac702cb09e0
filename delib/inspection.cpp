// Reading a folder's dictionaries, a database's forms and their record counts
// for the inspection commands, with every file problem kept as a text.
#include "delib/inspection.h"

#include <algorithm>
#include <exception>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "delib/discovery.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/recordcount.h"

namespace {

// Reads the dictionary `name` of folder `scanned` into `db`; its errors pass out.
void LoadDictionary(TDEInfoRec& db, const std::string& scanned, const std::string& name) {
  // The path and file name are set before anything can throw, so a caller that catches the error
  // still holds a record that points at this dictionary.
  db.SetDatabasePath(scanned);
  db.SetDictionaryFile(name);
  // A folder whose name fits the dictionary pattern is refused here, before Reload tries to read
  // it as a file.
  if (plat::IsFolder(scanned + name)) throw EDELibError(scanned + name + " is a folder, not a data dictionary");
  db.Reload();
}

}  // namespace

std::string ReleaseName(uint8_t version) {
  switch (version) {
    case kVersion4x: return "4.x";
    case kVersion5x: return "5.x";
    case kVersionDfW: return "DfW";
    case kVersion7: return "7";
    default: return "unknown (version " + std::to_string(version) + ")";
  }
}

std::vector<TDictionaryInfo> ScanFolder(const std::string& folder) {
  // AddBackslash gives the folder a final separator, so each listed name can be joined to it
  // directly, as LoadDictionary does.
  const std::string scanned = AddBackslash(folder);
  std::vector<std::string> names = plat::ListFolder(scanned, kDictionaryPattern);
  // Sorting makes the result independent of the order the folder listing yields; OpenDatabase
  // keeps the listing's order instead.
  std::sort(names.begin(), names.end());
  std::vector<TDictionaryInfo> found;
  for (const std::string& name : names) {
    TDictionaryInfo info;
    info.DictionaryFile = name;
    // A fresh record for each file, so the version or name of one dictionary cannot carry over
    // into the entry of a later one.
    TDEInfoRec db;
    try {
      LoadDictionary(db, scanned, name);
      info.Version = db.Version();
      info.Name = db.DatabaseName();
    } catch (const std::exception& e) {
      // Version and name are read from whatever the failed load left in db, so a damaged entry may
      // still carry them.
      info.Version = db.Version();
      info.Name = db.DatabaseName();  // known when the dictionary breaks off after its header
      info.Damaged = true;
      info.Problem = ProblemText(e);
    }
    // A damaged entry's Release is always "damaged", never the release of its version code.
    info.Release = info.Damaged ? std::string("damaged") : ReleaseName(info.Version);
    found.push_back(info);
  }
  return found;
}

bool NameIs(const std::string& stored, const std::string& name, int codePage, uint8_t version) {
  // UpperAZ folds only a-z, so "sales" matches a stored "SALES"; the second comparison lets a name
  // typed in UTF-8 match bytes stored in the database's code page.
  const std::string wanted = UpperAZ(name);
  return UpperAZ(stored) == wanted || UpperAZ(StoredTextToUtf8(stored, EffectiveCodePage(codePage, version))) == wanted;
}

TFormRec* FindNamedForm(const TDEInfoRec& db, const std::string& name, int codePage) {
  // The catalog's own lookup goes first; the walk over the form chain below only adds the
  // comparisons of NameIs.
  if (TFormRec* form = db.FindForm(name)) return form;
  for (TFormRec* form = db.FirstForm(); form; form = form->Next) {
    if (NameIs(form->Name, name, codePage, db.Version())) return form;
  }
  return nullptr;
}

std::unique_ptr<TDEInfoRec> OpenDatabase(const std::string& folder, const std::string& name,
                                         std::vector<TDictionaryInfo>& damaged, int codePage) {
  const std::string scanned = AddBackslash(folder);
  // Cleared first, so after a match `damaged` lists only the unreadable dictionaries met before it
  // in the listing.
  damaged.clear();
  for (const std::string& candidate : plat::ListFolder(scanned, kDictionaryPattern)) {
    auto db = std::make_unique<TDEInfoRec>();
    try {
      LoadDictionary(*db, scanned, candidate);
    } catch (const std::exception& e) {
      // A dictionary that breaks off after its header has told its name: when
      // that is the name asked for, the damage stops the command.
      if (!db->DatabaseName().empty() && NameIs(db->DatabaseName(), name, codePage, db->Version())) throw;
      TDictionaryInfo info;
      info.DictionaryFile = candidate;
      info.Damaged = true;
      info.Release = "damaged";
      // The name is empty when the dictionary broke off before its header told it.
      info.Name = db->DatabaseName();
      info.Problem = ProblemText(e);
      damaged.push_back(info);
      continue;
    }
    // The first sound dictionary whose name matches is returned; the rest of the folder is not
    // read.
    if (NameIs(db->DatabaseName(), name, codePage, db->Version())) return db;
  }
  return nullptr;
}

TFormInfo InspectForm(TFormRec& form, bool countRecords) {
  TFormInfo info;
  info.Form = &form;
  info.System = form.SystemForm;
  info.DataFile = form.FileName;
  // A negative count from the dictionary is taken as 0 record slots.
  info.RecordCount = form.RecordCount > 0 ? form.RecordCount : 0;
  try {
    info.DefinitionFile = DefinitionPath(form);
  } catch (const EDELibError&) {
    // A system form whose definition the readers take from the DataEase
    // program folder, which the console never knows.
    info.DefinitionElsewhere = true;
  }
  if (info.DefinitionElsewhere) {
    info.DefinitionProblem = "its definition lies in the DataEase program folder";
  } else if (ChooseDefinitionReader(form) == TDefinitionReader::None) {
    info.DefinitionProblem = "no definition reader applies to its dictionary's version";
  } else {
    try {
      // Fields stays -1 only when reading throws; a definition read without error but with no
      // fields gives 0 and a problem text.
      info.Fields = static_cast<long long>(form.GetFields() ? form.FieldCount() : 0);
      if (info.Fields == 0) info.DefinitionProblem = info.DefinitionFile + ": the definition holds no fields";
    } catch (const std::exception& e) {
      info.Fields = -1;
      info.DefinitionProblem = ProblemText(e);
    }
  }
  try {
    // CountRecords returns false when the data file ends early, with Live and Deleted holding the
    // records found before the end; for example RecordCount 10 with 6 live and 1 deleted gives
    // "ends after 7 of the 10 records".
    info.DataFileShort = !CountRecords(form.FormFolder() + form.FileName, form.RecordLength, info.RecordCount,
                                       countRecords, info.Live, info.Deleted);
    if (info.DataFileShort)
      info.DataProblem = form.FormFolder() + form.FileName + ": the data file ends after " +
                         std::to_string(info.Live + info.Deleted) + " of the " + std::to_string(info.RecordCount) +
                         (info.RecordCount == 1 ? " record" : " records") + " the dictionary gives";
  } catch (const std::exception& e) {
    // -1 in both marks an unreadable data file and replaces any partial counts CountRecords made
    // before it threw.
    info.Live = -1;
    info.Deleted = -1;
    info.DataProblem = ProblemText(e);
  }
  return info;
}
