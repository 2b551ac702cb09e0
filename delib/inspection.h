// What the inspection commands learn of a folder, a database and its forms,
// read without exporting anything. Nothing here prints; problems with one
// file are kept as texts beside the others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"

class TDEInfoRec;
class TFormRec;

// One data dictionary of a folder.
struct TDictionaryInfo {
  std::string DictionaryFile;  // as the folder listing gives it
  uint8_t Version = 0;
  std::string Release;  // "4.x", "5.x", "DfW", "7", or "unknown (version N)"
  std::string Name;     // the database's name (DatabaseName); for a damaged one, when its header told it
  bool Damaged = false;
  std::string Problem;  // Damaged: why, naming the file
};

// The release of a version code: "4.x", "5.x", "DfW", "7", "unknown (version N)".
std::string ReleaseName(uint8_t version);

// Every dictionary ("rdrr?aaa.dbm") of `folder`, sorted by file name. A
// dictionary that cannot be read is listed as damaged and the scan goes on.
std::vector<TDictionaryInfo> ScanFolder(const std::string& folder);

// Whether the stored name `stored` is `name` as given on a command line: the
// stored bytes, or their conversion to UTF-8 from the code page (`codePage`,
// 0: by the database's `version`), as --list and --schema print them; a-z
// compared without case.
bool NameIs(const std::string& stored, const std::string& name, int codePage, uint8_t version);

// The database of `folder` named `name` (as NameIs tells), opened; the first
// one the folder listing yields, as in a script run, passing over damaged
// dictionaries. None when no sound dictionary has that name; `damaged` then
// tells which dictionaries could not be read. A dictionary that tells the
// name asked for in its header and then cannot be read passes its error out.
std::unique_ptr<TDEInfoRec> OpenDatabase(const std::string& folder, const std::string& name,
                                         std::vector<TDictionaryInfo>& damaged, int codePage = 0);

// The form of `db` named `name`: by its stored name (as a script without
// Encoding finds it), else by its name converted to UTF-8 from the code page
// (`codePage`, 0: by the database's version). None when no form has it.
TFormRec* FindNamedForm(const TDEInfoRec& db, const std::string& name, int codePage);

// One form of a database, as --list shows it.
struct TFormInfo {
  TFormRec* Form = nullptr;
  bool System = false;
  std::string DataFile;        // file name in the database folder
  std::string DefinitionFile;  // path of the definition the readers take; empty when none
  bool DefinitionElsewhere = false;  // a system form whose definition lies in the DataEase program folder
  long long Fields = -1;       // -1: the definition could not be read
  std::string DefinitionProblem;
  long long RecordCount = 0;   // record slots the dictionary gives
  long long Live = -1;         // -1: the data file could not be read
  long long Deleted = -1;
  bool DataFileShort = false;  // the data file ends before RecordCount records
  std::string DataProblem;
};

// Reads the definition (fields) and counts the live and deleted records of
// `form` by the status byte of each record. Problems of either file are
// kept in the result; nothing passes out. Without `countRecords` the data
// file is only opened and measured: Live is then the number of whole records
// it holds (of RecordCount at most) and Deleted 0.
TFormInfo InspectForm(TFormRec& form, bool countRecords = true);

