// One export run: the entries of a front end turned into output, one after
// the other. The run chooses the writer (a text file per form, or one SQL
// output for the run), asks the run's output guard, checks the SQL tables,
// exports every form through ExportForm and finishes or abandons the run. A
// front end (the console's script, the desktop's job, a rescue over many
// databases) only gives the entries and a sink, and shows what it is told.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "export/core/exportoptions.h"
#include "export/core/formoutput.h"
#include "export/formats/sqlwriter.h"

class TDEInfoRec;

// What became of one entry of a run.
struct TEntryOutcome {
  std::string Given;     // the entry as the front end gave it
  std::string Entry;     // the entry as exported (see TExportRunPolicy::TakeStoredNames)
  bool Started = false;  // false: the run ended before it
  // The SQL output's check answered Repeat or Refuse: ExportForm was not
  // called, Result.Status is Repeated or Refused (with Result.Refusal).
  bool Checked = false;
  ExportResult Result;  // what ExportForm returned
  // The file the entry went into: Result.OutputPath for a file per form, the
  // run's one output for an SQL format.
  std::string OutputFile;
  std::string Error;    // the text of an error that ExportForm raised instead, else empty
  // An SQL format or XLSX, when the form began its table or sheet (any status but TableMissing
  // once ExportForm ran): the values the table could not hold, its name.
  bool HasSqlReport = false;
  TSqlFormReport SqlReport;
  // TExportRunPolicy::SqliteBeside: why the form has no table in the SQLite
  // file when the table itself failed or was refused, else empty (a form that
  // Error ended has no table either; TExportReport::Output tells of the file).
  // Error and Result's status tell of the text file alone.
  std::string SqlError;
};

// The one output file of a run of an SQL format (SQLite or PostgreSQL) or of
// the workbook (XLSX): every form is a table, or a sheet, in it. Empty Path for delimited text, a file per form.
struct TRunOutput {
  // Why the output was not written, when it was not.
  enum class TFailure {
    None,
    Unavailable,  // SQLite (libxlsxwriter) is not in this build: no entry was started
    Refused,      // the path is a file of the database: no entry was started
    NotCreated,   // its temporary file could not be created: no entry was started
    Abandoned,    // an error or a cancel ended the run, or it could not be completed
  };
  std::string Path;      // the .sqlite, .sql or .xlsx file
  bool Written = false;  // completed and put in place (over an older one of that name)
  std::string Problem;   // why it was not written; an older file of that name is then as it was
  TFailure Failure = TFailure::None;
  std::string Refusal;  // Refused: the message naming the file of the database
  int IOErrorCode = 0;  // NotCreated: the system's code
  std::exception_ptr Exception;  // NotCreated: the EInOutError raised
  bool Workbook = false;  // the file is a workbook (Format=XLSX): a sheet per form, not a table
};

// The Problem of an SQL output abandoned because the run was cancelled.
inline constexpr const char* kRunCancelled = "the export was cancelled";

// What a run did: every entry in the order given, and the SQL output.
struct TExportReport {
  std::vector<TEntryOutcome> Entries;
  TRunOutput Output;
};

// What the run tells its front end while it goes. Every call is made on the
// thread that runs it. The defaults do nothing and never cancel.
class TExportRunSink {
 public:
  virtual ~TExportRunSink() = default;
  // Asked before each entry and before an SQL output is completed: true ends
  // the run there (the SQL output is then abandoned).
  virtual bool CancelRequested() { return false; }
  // Entry `index` (`given` as the front end gave it) begins.
  virtual void EntryStarting(size_t index, const std::string& given);
  // The form of entry `index` (`entry`, as exported) is about to be exported:
  // the progress callback for it (see ExportOptions::Progress), or empty.
  // Not called for an entry that the SQL output's check answered.
  virtual std::function<bool(long long recordsRead, long long recordCount)> FormStarting(size_t index,
                                                                                         const std::string& entry);
  // Entry `index` has ended, normally, checked out or with an error.
  virtual void EntryDone(size_t index, const TEntryOutcome& outcome);
};

// What an error that ExportForm raises does to the run.
enum class TErrorPolicy {
  // The error passes to the caller once the sink has the entry's outcome; an
  // SQL output is abandoned first. No report is returned.
  EndRun,
  // The error is kept in the entry's outcome and the next entry follows with
  // a file per form; an SQL output is abandoned and the run ends there.
  NextEntry,
};

struct TExportRunPolicy {
  TErrorPolicy OnError = TErrorPolicy::EndRun;
  // With UTF-8 names (Encoding set): an entry whose name no form's converted
  // name matches but a stored name does is exported under that form's
  // converted name, which the outputs are named by.
  bool TakeStoredNames = false;
  // With delimited text (Format Csv): one SQLite file for the run as well,
  // named as Format=SQLite names it, each form's table fed from the same pass
  // over its records as its text file. The failure of one output takes
  // nothing from the other: a text file that cannot be created or written
  // leaves the form's table, a table that fails leaves the text files, and a
  // SQLite file that cannot be begun or completed leaves every text file
  // (TExportReport::Output tells). A form that an error ends (damage in the
  // database) has its text file as without this, and no table. Errors never
  // end the run when this is set (OnError is taken as NextEntry).
  bool SqliteBeside = false;
};

// Runs the export of `entries` ("Name" or "Name=<selection>") of `db` with
// `options` (its Progress is replaced by the sink's), under one output guard
// for the run. A file per form for delimited text; for an SQL format one
// output for the run, replaced only when the run ends normally and abandoned
// (an older file untouched) when an error or a cancel ends it. Two entries of
// one table: an exact repeat is written once, another is refused. ExportForm's
// log lines ("Table ... doesn't exist.") go to `log`; the run writes none of
// its own. The policy says what an error of an entry (finding its form,
// ExportForm) or of completing the SQL output does; an SQL output that cannot
// be begun for EInOutError is told by the report's Output, any other error
// before the first entry passes to the caller.
TExportReport RunExport(TDEInfoRec& db, const ExportOptions& options, const std::vector<std::string>& entries,
                        std::ostream& log, TExportRunSink& sink, const TExportRunPolicy& policy = TExportRunPolicy());

// The entry as the export is to find its form, as TakeStoredNames says.
std::string EntryToExport(TDEInfoRec& db, const std::string& entry, const ExportOptions& options);
