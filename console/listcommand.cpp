// The --list command: every database of a folder with its release, name and
// dictionary (damaged dictionaries listed as such), or every form of one
// database with its record counts, fields and files. As text or as JSON.
#include "console/listcommand.h"

#include <exception>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "console/exitstatus.h"
#include "console/consoletools.h"
#include "common/genutils.h"
#include "delib/inspection.h"
#include "common/jsonwriter.h"

namespace {

// Negative counts stand for "unknown" and become JSON null, so a Live of -1 is written as null
// while 0 is written as 0.
void NumberOrNull(TJsonWriter& json, long long n) {
  if (n < 0) {
    json.Null();
  } else {
    json.Number(n);
  }
}

}  // namespace

// Operands[0] is read before the size is checked, so there must be at least one operand. One
// operand lists the folder's databases; a second operand names the database whose forms are
// listed.
int TListCommand::Run() {
  const std::string& folder = line_.Operands[0];
  if (line_.Operands.size() == 1) return ListDatabases(folder);
  return ListForms(folder, line_.Operands[1]);
}

// ListDatabases only has the version that the folder scan found, not an opened database. This
// overload lets it convert names by that version.
std::string TListCommand::Utf8(uint8_t version, const std::string& stored) const {
  return StoredTextToUtf8(stored, EffectiveCodePage(line_.CodePage, version));
}

std::string TListCommand::Utf8(const TDEInfoRec& db, const std::string& stored) const {
  return Utf8(db.Version(), stored);
}

int TListCommand::ListDatabases(const std::string& folder) {
  if (!CheckFolder(folder, err_)) return kExitIncomplete;
  const std::vector<TDictionaryInfo> found = ScanFolder(folder);
  // These two flags are worked out before any output is written. The text table's header depends
  // on anyDamaged, and the exit status depends on anySound.
  bool anySound = false;
  bool anyDamaged = false;
  for (const TDictionaryInfo& d : found) {
    anySound = anySound || !d.Damaged;
    anyDamaged = anyDamaged || d.Damaged;
  }

  // JSON is written even for an empty folder, as an empty "databases" array. Text output writes
  // nothing in that case.
  if (line_.Json) {
    TJsonWriter json;
    json.BeginObject();
    json.Key("folder");
    json.String(AddBackslash(folder));
    json.Key("databases");
    json.BeginArray();
    for (const TDictionaryInfo& d : found) {
      json.BeginObject();
      json.Key("dictionary");
      json.String(d.DictionaryFile);
      json.Key("damaged");
      json.Bool(d.Damaged);
      // A damaged entry has no release, version or codePage keys. Its name is null when the scan
      // found no name.
      if (d.Damaged) {
        json.Key("name");
        if (d.Name.empty()) {
          json.Null();
        } else {
          json.String(Utf8(d.Version, d.Name));
        }
        json.Key("problem");
        json.String(d.Problem);
      } else {
        json.Key("release");
        json.String(d.Release);
        json.Key("version");
        json.Number(d.Version);
        json.Key("name");
        json.String(Utf8(d.Version, d.Name));
        json.Key("codePage");
        json.Number(EffectiveCodePage(line_.CodePage, d.Version));
      }
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out_ << json.Text();
  } else if (!found.empty()) {
    // The problem column only when a dictionary has one.
    TTextTable table({"Release", "Database", "Dictionary", anyDamaged ? "Problem" : ""},
                     {false, false, false, false});
    // Each row has four cells. For a sound dictionary the Problem cell is empty, and the header of
    // that column is blank when no dictionary is damaged.
    for (const TDictionaryInfo& d : found)
      table.AddRow({d.Release, Utf8(d.Version, d.Name), d.DictionaryFile, d.Problem});
    table.Write(out_);
  }
  // Warnings go to err_ after the listing, so out_ carries only the list or the JSON.
  for (const TDictionaryInfo& d : found) {
    if (d.Damaged) err_ << "Warning: the dictionary " << d.DictionaryFile << " is damaged: " << d.Problem << '\n';
  }
  // Exit 2 unless at least one dictionary is sound. For example, a folder with two damaged
  // dictionaries gives "no DataEase database that can be read in", while an empty folder gives "no
  // DataEase database in".
  if (!anySound) {
    err_ << "Error: no DataEase database " << (found.empty() ? "in " : "that can be read in ") << AddBackslash(folder)
         << '\n';
    return kExitIncomplete;
  }
  return kExitDone;
}

// status starts at kExitDone. When OpenNamedDatabase returns null, the status it set is returned
// as it stands.
int TListCommand::ListForms(const std::string& folder, const std::string& name) {
  int status = kExitDone;
  std::unique_ptr<TDEInfoRec> db = OpenNamedDatabase(folder, name, err_, status, line_.CodePage);
  if (!db) return status;

  std::vector<TFormInfo> forms;
  // Each form on the database's Next chain is inspected once. The results are used both for the
  // output and for the error pass at the end.
  for (TFormRec* form = db->FirstForm(); form; form = form->Next) forms.push_back(InspectForm(*form));
  const int codePage = EffectiveCodePage(line_.CodePage, db->Version());

  if (line_.Json) {
    TJsonWriter json;
    json.BeginObject();
    json.Key("folder");
    json.String(db->DatabasePath());
    json.Key("database");
    json.BeginObject();
    json.Key("name");
    json.String(Utf8(*db, db->DatabaseName()));
    json.Key("release");
    json.String(ReleaseName(db->Version()));
    json.Key("version");
    json.Number(db->Version());
    json.Key("dictionary");
    json.String(db->DictionaryFile());
    json.Key("codePage");
    json.Number(codePage);
    json.EndObject();
    json.Key("forms");
    json.BeginArray();
    for (const TFormInfo& f : forms) {
      json.BeginObject();
      json.Key("name");
      json.String(Utf8(*db, f.Form->Name));
      json.Key("system");
      json.Bool(f.System);
      json.Key("live");
      // Live, deleted and fields counts may be unknown and then become null. recordCount is always
      // written as a number.
      NumberOrNull(json, f.Live);
      json.Key("deleted");
      NumberOrNull(json, f.Deleted);
      json.Key("recordCount");
      json.Number(f.RecordCount);
      json.Key("fields");
      NumberOrNull(json, f.Fields);
      json.Key("dataFile");
      json.String(Utf8(*db, f.DataFile));
      json.Key("definitionFile");
      // Only the file-name part of the definition file is written, converted to UTF-8. It is null
      // when the form has no definition file.
      if (f.DefinitionFile.empty()) {
        json.Null();
      } else {
        json.String(Utf8(*db, FileNamePart(f.DefinitionFile)));
      }
      json.Key("problems");
      json.BeginArray();
      // The array holds zero to two strings, with the definition problem first.
      if (!f.DefinitionProblem.empty()) json.String(f.DefinitionProblem);
      if (!f.DataProblem.empty()) json.String(f.DataProblem);
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out_ << json.Text();
  } else {
    out_ << "Database: " << Utf8(*db, db->DatabaseName()) << " (" << ReleaseName(db->Version()) << ", "
         << db->DatabasePath() << db->DictionaryFile() << ")\n\n";
    TTextTable table({"Form", "Live", "Deleted", "Fields", "Data file", "Definition file", "Notes"},
                     {false, true, true, true, false, false, false});
    for (const TFormInfo& f : forms) {
      // The notes start with "system form" and then list the problems joined by "; ". For example,
      // a system form with data problem X gets "system form; X".
      std::string notes = f.System ? "system form" : "";
      for (const std::string* p : {&f.DefinitionProblem, &f.DataProblem}) {
        if (p->empty()) continue;
        if (!notes.empty()) notes += "; ";
        notes += *p;
      }
      table.AddRow({Utf8(*db, f.Form->Name), CountText(f.Live), CountText(f.Deleted), CountText(f.Fields),
                    Utf8(*db, f.DataFile),
                    f.DefinitionFile.empty() ? std::string("-") : Utf8(*db, FileNamePart(f.DefinitionFile)),
                    notes});
    }
    table.Write(out_);
  }
  // A form that cannot be read is bad input for whoever asked: say so and where.
  for (const TFormInfo& f : forms) {
    // A definition problem counts only when the definition is not marked DefinitionElsewhere,
    // while a data problem always counts. Either one sets the exit status to 2, and the output
    // above is still complete.
    const bool definitionBad = !f.DefinitionProblem.empty() && !f.DefinitionElsewhere;
    if (definitionBad) err_ << "Error: form " << f.Form->Name << ": " << f.DefinitionProblem << '\n';
    if (!f.DataProblem.empty()) err_ << "Error: form " << f.Form->Name << ": " << f.DataProblem << '\n';
    if (definitionBad || !f.DataProblem.empty()) status = kExitIncomplete;
  }
  return status;
}
