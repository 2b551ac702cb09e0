// One run of "Export Data": the ticked forms exported one after the other
// through ExportForm, with progress reports and a cancel check between blocks
// of records, and the summary of what became of each form. No widgets here:
// the window runs Run on a worker thread, tests call it directly.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "export/core/exportoptions.h"
#include "export/core/exportrun.h"
#include "export/core/formoutput.h"

class TDEInfoRec;

// One form of a run.
struct TJobForm {
  std::string Name;        // the form's name as the screen shows it (UTF-8), without the system form's marker
  std::string TableEntry;  // what ExportForm is given
  long long RecordCount = 0;  // records the dictionary gives for it
};

// What became of one form.
struct TFormOutcome {
  TJobForm Form;
  bool Started = false;         // false: the run was cancelled before this form
  ExportResult Result;          // what ExportForm returned
  std::string Error;            // an error that ExportForm raised instead, else empty
  // A workbook: the form's sheets, its first and those that carry on past a full one.
  std::vector<std::string> Sheets;
};

// Where a run is, for the progress display.
struct TExportProgress {
  size_t FormIndex = 0;  // counting from 0
  size_t FormCount = 0;
  std::string FormName;
  long long RecordsRead = 0;     // of the current form
  long long RecordCount = 0;     // of the current form
  long long RunRecordsRead = 0;  // of the whole run
  long long RunRecordCount = 0;  // of the whole run
};

// The summary shown at the end of a run.
struct TExportSummary {
  // "Exports complete." only when every form was written whole with no value
  // changed or left out; kExportWarnings when every form was written but some
  // with warnings (values set to NULL, kept as stored or rounded, a data file
  // that ends before its records); else cancelled, kNothingExported when no
  // file was written, or incomplete.
  std::string Heading;
  // One line per form, in the order of the run; under a form's line, indented,
  // a line for each field with values set to NULL, kept as stored or rounded.
  std::vector<std::string> Lines;
  std::string OutputFolder;        // where the files went
  bool Complete = false;           // the heading is "Exports complete."
  bool Warnings = false;           // the heading is kExportWarnings
};

inline constexpr const char* kExportsComplete = "Exports complete.";
inline constexpr const char* kExportWarnings = "Exported with warnings.";
inline constexpr const char* kExportCancelled = "Export cancelled.";
inline constexpr const char* kExportIncomplete = "Not every form was exported in full.";
inline constexpr const char* kNothingExported = "Nothing was exported.";

class TExportJob {
 public:
  // Keeps a reference to `db`, which must outlive the job and which nothing
  // else may use while Run is under way.
  TExportJob(TDEInfoRec& db, ExportOptions options, std::vector<TJobForm> forms);

  const std::vector<TJobForm>& Forms() const { return forms_; }
  const ExportOptions& Options() const { return options_; }
  // The run's one output of an SQL format, once Run has returned.
  const TRunOutput& RunOutput() const { return runOutput_; }

  // Exports every form in order through the library's export run (RunExport),
  // under one output guard for the run. An SQL
  // format writes one file for the run through one writer: completed at the
  // end, abandoned (no partial file, an older one untouched) when the run is
  // cancelled or a form raises an error, which then ends the run. `progress` (may be empty) is called on the
  // running thread before each form and between blocks of records. Once
  // `cancel` is set the current form stops after its block, its output is not
  // put in place (an earlier file of its name stays as it was), and the forms
  // after it are not started. An error that one
  // form raises is kept in its outcome and the run goes on with the next.
  std::vector<TFormOutcome> Run(const std::function<void(const TExportProgress&)>& progress,
                                const std::atomic<bool>& cancel);

 private:
  TDEInfoRec* db_;
  ExportOptions options_;
  std::vector<TJobForm> forms_;
  TRunOutput runOutput_;
};

// The summary of a run's outcomes; `outputFolder` is the run's destination,
// `runOutput` the one file of an SQL format (empty Path for delimited text).
TExportSummary Summarize(const std::vector<TFormOutcome>& outcomes, const std::string& outputFolder,
                         const TRunOutput& runOutput = TRunOutput());
// A count with its thousands grouped by commas: 1,000,000.
std::string GroupedCount(long long n);
