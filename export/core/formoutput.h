// Export of one form to one delimited text file.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "export/core/columnplan.h"
#include "export/core/exportoptions.h"
#include "export/core/rowloop.h"

class TDEInfoRec;
class TFieldRec;
class TFormRec;
class TOutputGuard;
class TWriter;
struct TFormColumns;
struct TFormStart;

// What became of one export; errors of the definition readers and of reading
// or writing files are raised instead.
enum class ExportStatus {
  Done,              // heading and every selected record written
  OutputNotCreated,  // the output file could not be created: nothing was done
  TableMissing,      // no such form: an empty output file, a log line
  NoFields,          // the form has no fields: the log line, empty columns
  NoDataFile,        // the data file could not be opened: the heading line alone
  Cancelled,         // Progress asked to stop: no output file is put in place (an older one stays)
  Repeated,          // the entry repeats an earlier one of the run exactly: its file is written already
  Refused,           // the output file would replace a file of the database, an earlier output
                     // of the run, or is a planted link: nothing was created; Refusal says why
};

struct ExportResult {
  ExportStatus Status = ExportStatus::Done;
  int IOErrorCode = 0;     // system code when the output file could not be created
  std::string OutputPath;  // the output file's path
  long long Records = 0;   // record lines written
  long long Deleted = 0;   // of them, the lines of records marked deleted
  std::string DataFileError;  // NoDataFile: why the data file could not be opened
  long long RecordCount = 0;  // records the dictionary gives for the form
  long long RecordsRead = 0;  // records read from the data file, selected or not
  bool DataFileShort = false;  // the data file ended before RecordCount records
  std::string DataFileName;    // the form's data file as the dictionary names it (code page bytes)
  // Values that could not be written as their kind (see TValueCounts in writer.h).
  long long ValuesSetToNull = 0;     // the SQL formats: set to NULL
  long long ValuesKeptAsStored = 0;  // lossless text: written as stored
  long long NumbersRounded = 0;      // SQLite: stored as the nearest double
  // The same by field, in output order: the fields with a count only.
  struct TFieldCounts {
    std::string Field;  // the field's name (UTF-8)
    TCountedKind Kind = TCountedKind::Value;  // what its values counted are, by its column
    long long SetToNull = 0;
    long long KeptAsStored = 0;
    long long EarlyDates = 0;  // of KeptAsStored, the workbook's real dates before 1900-03-01
    long long Rounded = 0;
  };
  std::vector<TFieldCounts> FieldCounts;
  // The same one by one (TValueCounts::Named): of each fate the first
  // kNamedPerFate values by record, then field, in that order.
  struct TNamedField {
    long long Record = 0;  // the record's number in the data file, from 1
    std::string Field;     // the field's name (UTF-8)
    TValueFate Fate = TValueFate::SetToNull;
    std::string Stored;  // the bytes the field stores (code page)
  };
  std::vector<TNamedField> NamedValues;
  std::string Refusal;        // Refused: a message naming the output file and what it would replace
};

// Exports the form named by `tableEntry` ("Name", or "Name=<selection>" with
// L live, D deleted, A all) of `db` into OptionsOutputFolder/Name.FileType.
// Writes the "Table ... doesn't exist." line to `log`. When the output file
// cannot be created the caller shows "IO Error: " + IOErrorCode.
// The output file is written under a temporary name beside it and renamed over
// an older file of its name when the form has ended. When an error other than
// a failed write passes out (damage in the database), every record line
// written before it is in the file so put in place; a failed write or a cancel
// leaves the older file as it was and no temporary file.
// Before the output file is created, `guard` (the run's, so that earlier
// outputs count; without one, a guard of this call alone) refuses a file of the
// database or an earlier output of the run, and the platform refuses a planted
// link: the result is then Refused, or Repeated for an exact repeat.
ExportResult ExportForm(const std::string& tableEntry, TDEInfoRec& db, const ExportOptions& options,
                        std::ostream& log, TOutputGuard* guard = nullptr);

// The same through `writer`, which lives for the run: the caller ends the run
// with its FinishRun (or AbandonRun). For a writer with a file per form the
// output file is created here as above; otherwise the writer keeps its own
// output, nothing is created here and the guard is not asked. The form above uses MakeTextWriter(options).
ExportResult ExportForm(const std::string& tableEntry, TDEInfoRec& db, const ExportOptions& options,
                        std::ostream& log, TWriter& writer, TOutputGuard* guard = nullptr);

// The form of `db` named `name` as ExportForm finds it: by the stored names,
// or, when the options convert the output (Encoding), by the stored names
// converted from the code page (the name given is then UTF-8). None when missing.
TFormRec* FindFormFor(TDEInfoRec& db, const std::string& name, const ExportOptions& options);

// The log line of a data file that ended before the records its form lists,
// "Data file <name> ends after <read> of <count> records."; empty when it did not.
std::string ShortDataFileLine(const ExportResult& result);
// True when the export of a form changed or left out values or records it
// would otherwise have written: values set to NULL, kept as stored or
// rounded, or a short data file.
bool HasWarnings(const ExportResult& result);
// `n` and `word`, with an "s" after the word unless n is 1: "1 record", "2 records".
std::string CountOf(long long n, const std::string& word);
// The warnings of `result` by field, one text each, the field named after
// `table` (UTF-8), with the count and the kind of its values (CountedWords):
// "Visits.When: 1 impossible date kept as stored", "Orders.Total: 2 numbers
// that do not fit set to NULL", "Orders.Total: 1 number stored as the nearest
// double"; in a workbook `workbook` "kept as text", and its real dates before
// 1900-03-01 apart ("Visits.When: 2 dates before 1900-03-01 kept as text").
// `count` writes a count (CountOf's digits when empty).
std::vector<std::string> FieldWarnings(const std::string& table, const ExportResult& result, bool workbook,
                                       const std::function<std::string(long long)>& count = {});

// What a writer is told of form `form` of `db` exported by `tableEntry` with
// the columns `columns` (PlanForm); without an output file. The definition
// must have been read (GetFields).
TFormStart FormStart(const std::string& tableEntry, TDEInfoRec& db, TFormRec& form, const ExportOptions& options,
                     const TFormColumns& columns);
// Test hook (TExportRecordHook): when set, called after each record line.
void SetExportRecordHook(TExportRecordHook hook);
