// A run of "Export Data" and its summary.
#include "exportjob.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "catalog.h"
#include "codepage.h"
#include "errors.h"
#include "outputguard.h"
#include "platform.h"
#include "sqlitewriter.h"
#include "sqlwriter.h"

namespace {

// Summarize recognises a cancelled SQL run by comparing runOutput.Problem with this very text, so
// both uses depend on it.
const char* const kRunCancelled = "the export was cancelled";

// Only exactly 1 takes the singular: "1 record", "0 records", "1,234 records".
std::string Records(long long n) { return GroupedCount(n) + (n == 1 ? " record" : " records"); }
std::string Values(long long n) { return GroupedCount(n) + (n == 1 ? " value" : " values"); }

// What became of one form: written whole, written with warnings, or not (in full).
enum class TFormState { Whole, Warned, NotWhole };

// The warnings of a form that was written: its values that could not be
// written as their kind, then a data file that ends early; empty without any.
std::string Warnings(const ExportResult& r) {
  std::string values;
  // Each positive count joins one parenthesised list, the first opening it with " (" and the rest
  // following ", ". Example: 2 values set to NULL and 1 kept gives " (2 values set to NULL, 1
  // value kept as stored)".
  auto add = [&](long long n, const std::string& what) {
    if (n <= 0) return;
    values += (values.empty() ? " (" : ", ") + what;
  };
  add(r.ValuesSetToNull, Values(r.ValuesSetToNull) + " set to NULL");
  add(r.ValuesKeptAsStored, Values(r.ValuesKeptAsStored) + " kept as stored");
  add(r.NumbersRounded,
      GroupedCount(r.NumbersRounded) + (r.NumbersRounded == 1 ? " number" : " numbers") + " stored as the nearest double");
  if (!values.empty()) values += ")";
  // The early end stands outside the parentheses; with no value warnings the result starts
  // directly with ", but".
  if (r.DataFileShort)
    values += ", but the data file ends after " + Records(r.RecordsRead) + " of the " + GroupedCount(r.RecordCount) +
              " the dictionary gives";
  return values;
}

// The line of a form that was written, with its warnings.
std::pair<std::string, TFormState> Written(const std::string& line, const ExportResult& r) {
  const std::string warnings = Warnings(r);
  // Any warning text makes the form Warned, which keeps the summary from calling the run complete.
  return {line + warnings, warnings.empty() ? TFormState::Whole : TFormState::Warned};
}

// The system's words for an error code, starting with a small letter.
std::string Reason(int code) {
  std::string text = std::system_category().message(code);
  // The first letter is lowered only when the second is not a capital, so a message opening with
  // an abbreviation keeps its case, while "Permission denied" becomes "permission denied".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The summary line of one form of an SQL format, whose table goes into `run`.
std::pair<std::string, TFormState> SqlLine(const TFormOutcome& o, const TRunOutput& run) {
  constexpr TFormState kNotWhole = TFormState::NotWhole;
  const std::string name = o.Form.Name + ": ";
  // Not started means the loop in Run stopped before this form, by a cancel, an error, or an
  // output file that was refused or could not be made.
  if (!o.Started) return {name + "not exported (the run ended before it)", kNotWhole};
  if (!o.Error.empty()) return {name + "not exported: " + o.Error, kNotWhole};
  const ExportResult& r = o.Result;
  switch (r.Status) {
    case ExportStatus::Done:
      return Written(name + Records(r.Records) + " in its table of " + run.Path, r);
    case ExportStatus::TableMissing:
      return {name + "the database has no such form", kNotWhole};
    case ExportStatus::NoFields:
      return {name + "the form has no fields; its table has " + Records(r.Records) + " without columns", kNotWhole};
    case ExportStatus::NoDataFile:
      return {name + "the data file cannot be read (" + r.DataFileError + "); its table is empty", kNotWhole};
    case ExportStatus::Cancelled:
      return {name + "cancelled after " + GroupedCount(r.RecordsRead) + " of " + Records(r.RecordCount), kNotWhole};
    case ExportStatus::Repeated:
      // A repeat counts as whole: its rows are already in the run's file.
      return {name + "the same as an earlier form of this run, already in " + run.Path, TFormState::Whole};
    case ExportStatus::Refused:
      return {name + "not written: " + r.Refusal, kNotWhole};
    case ExportStatus::OutputNotCreated:
      // In an SQL run a file that cannot be created is kept in the run's Problem by Run, so this
      // status falls to "unknown result" here.
      break;
  }
  return {name + "unknown result", kNotWhole};
}

// The summary line of one form, and what became of that form.
std::pair<std::string, TFormState> Line(const TFormOutcome& o, const TRunOutput& run) {
  // Run gives the run a Path only for an SQL format, so an empty Path means one CSV file per form.
  if (!run.Path.empty()) return SqlLine(o, run);
  constexpr TFormState kNotWhole = TFormState::NotWhole;
  const std::string name = o.Form.Name + ": ";
  // In a CSV run only a cancel stops the loop before a form, hence this wording.
  if (!o.Started) return {name + "not exported (the run was cancelled before it)", kNotWhole};
  if (!o.Error.empty()) return {name + "not exported in full: " + o.Error, kNotWhole};
  const ExportResult& r = o.Result;
  const std::string& file = r.OutputPath;
  switch (r.Status) {
    case ExportStatus::Done:
      return Written(name + Records(r.Records) + " written to " + file, r);
    case ExportStatus::OutputNotCreated:
      return {name + file + " cannot be created: " + Reason(r.IOErrorCode) + " (IO Error: " +
                  std::to_string(r.IOErrorCode) + ")",
              kNotWhole};
    case ExportStatus::TableMissing:
      return {name + "the database has no such form; " + file + " is empty", kNotWhole};
    case ExportStatus::NoFields:
      return {name + "the form has no fields; " + file + " holds " + Records(r.Records) + " without columns",
              kNotWhole};
    case ExportStatus::NoDataFile:
      return {name + "the data file cannot be read (" + r.DataFileError + "); " + file +
                  " holds the heading line only",
              kNotWhole};
    case ExportStatus::Cancelled:
      return {name + "cancelled after " + GroupedCount(r.RecordsRead) + " of " + Records(r.RecordCount) + "; " +
                  file + " not written, an earlier file of that name is as it was",
              kNotWhole};
    case ExportStatus::Repeated:
      return {name + "the same as an earlier form of this run, already written to " + file, TFormState::Whole};
    case ExportStatus::Refused:
      return {name + "not written: " + r.Refusal, kNotWhole};
  }
  return {name + "unknown result", kNotWhole};
}

}  // namespace

std::string GroupedCount(long long n) {
  // Digits are grouped by threes from the right and the sign is written apart: 1234567 has 7
  // digits, commas go before i = 1 and i = 4, giving "1,234,567".
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string text = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

TExportJob::TExportJob(TDEInfoRec& db, ExportOptions options, std::vector<TJobForm> forms)
    : db_(&db), options_(std::move(options)), forms_(std::move(forms)) {}

std::vector<TFormOutcome> TExportJob::Run(const std::function<void(const TExportProgress&)>& progress,
                                          const std::atomic<bool>& cancel) {
  std::vector<TFormOutcome> outcomes;
  outcomes.reserve(forms_.size());
  // Every form gets an outcome up front with Started false, so forms the loop never reaches still
  // get a summary line.
  for (const TJobForm& form : forms_) outcomes.push_back(TFormOutcome{form, false, {}, {}});

  TExportProgress at;
  at.FormCount = forms_.size();
  // The run's total is the sum of each form's RecordCount, the same measure doneBefore uses below.
  for (const TJobForm& form : forms_) at.RunRecordCount += form.RecordCount;

  // The export log's lines ("Table ... doesn't exist.") are told by the summary instead.
  std::ofstream log(plat::NullDevice(), std::ios::binary);
  // One guard for the run: no output replaces a database file or an earlier output.
  TOutputGuard guard(*db_);
  // An SQL format: one writer, and one file, for the whole run.
  runOutput_ = TRunOutput();
  // sql stays null for CSV; each later use of sql, including abandon, is guarded by it.
  std::unique_ptr<TSqlWriter> sql;
  if (options_.Format != TOutputFormat::Csv) {
    const int codePage = EffectiveCodePage(options_.CodePage, db_->Version());
    runOutput_.Path = SqlOutputPath(options_, db_->DatabaseName(), codePage);
    if (options_.Format == TOutputFormat::SQLite && !SqliteAvailable()) {
      runOutput_.Problem = "SQLite output is not available in this build";
      // Each early return leaves every outcome unstarted and Written false, so Summarize prints
      // the file's not-written line with this Problem before the form lines.
      return outcomes;
    }
    // An empty refusal lets the run go on; any text stops it before a writer is made.
    runOutput_.Problem = SqlOutputRefusal(runOutput_.Path, *db_);
    if (!runOutput_.Problem.empty()) return outcomes;
    try {
      sql = MakeSqlWriter(options_.Format, runOutput_.Path);
    } catch (const EInOutError& e) {
      runOutput_.Problem = std::string("it cannot be created: ") + e.what();
      return outcomes;
    }
  }
  bool abandoned = false;
  // abandoned keeps the finishing step after the loop from running once the file has been dropped.
  auto abandon = [&](const std::string& why) {
    sql->AbandonRun();
    abandoned = true;
    runOutput_.Problem = why;
  };
  // doneBefore adds the full RecordCount of each finished or skipped form, not the records
  // actually read, so run progress moves on by that count even for a short data file.
  long long doneBefore = 0;
  for (size_t i = 0; i < forms_.size(); ++i) {
    // A cancel is seen between forms here; forms after it keep Started false.
    if (cancel.load()) break;
    TFormOutcome& outcome = outcomes[i];
    at.FormIndex = i;
    at.FormName = forms_[i].Name;
    at.RecordsRead = 0;
    at.RecordCount = forms_[i].RecordCount;
    at.RunRecordsRead = doneBefore;
    if (progress) progress(at);

    ExportOptions options = options_;
    // The callback reports through `at` and returns false once cancel is set; its reference
    // captures are used only while this form's ExportForm runs.
    options.Progress = [&](long long read, long long count) {
      at.RecordsRead = read;
      at.RecordCount = count;
      at.RunRecordsRead = doneBefore + read;
      if (progress) progress(at);
      return !cancel.load();
    };
    // Started is set before the writer's check, so a repeated or refused form also counts as
    // started.
    outcome.Started = true;
    if (sql) {
      // Two entries for one table, as for one file: an exact repeat is written once, another refused.
      std::string refusal;
      const TSqlWriter::TVerdict verdict = sql->Check(forms_[i].TableEntry, refusal);
      if (verdict != TSqlWriter::TVerdict::Write) {
        outcome.Result.Status =
            verdict == TSqlWriter::TVerdict::Repeat ? ExportStatus::Repeated : ExportStatus::Refused;
        outcome.Result.Refusal = refusal;
        // A skipped form still advances the run's progress by its full count.
        doneBefore += forms_[i].RecordCount;
        continue;
      }
    }
    try {
      // CSV writes one file per form through the shared guard; an SQL format writes every form
      // into the one writer.
      outcome.Result = sql ? ExportForm(forms_[i].TableEntry, *db_, options, log, *sql)
                           : ExportForm(forms_[i].TableEntry, *db_, options, log, &guard);
    } catch (const std::exception& e) {
      outcome.Error = e.what();
    } catch (...) {
      outcome.Error = "unknown error";
    }
    // In a CSV run an error only marks this form and the loop goes on to the next.
    if (sql && !outcome.Error.empty()) {
      // As the console's run: an error ends the run and leaves no partial file.
      abandon("an error ended the run: " + outcome.Error);
      break;
    }
    // A cancelled form in a CSV run needs no break: the cancel check at the top of the next pass
    // stops the loop.
    if (sql && outcome.Result.Status == ExportStatus::Cancelled) {
      abandon(kRunCancelled);
      break;
    }
    doneBefore += forms_[i].RecordCount;
  }
  if (sql && !abandoned) {
    // A cancel that arrives after the last form still drops the file rather than finishing it.
    if (cancel.load()) {
      abandon(kRunCancelled);
    } else {
      try {
        sql->FinishRun();
        // Written is set only once FinishRun returns; a throw from it abandons the run with its
        // message.
        runOutput_.Written = true;
      } catch (const std::exception& e) {
        abandon(e.what());
      }
    }
  }
  return outcomes;
}

TExportSummary Summarize(const std::vector<TFormOutcome>& outcomes, const std::string& outputFolder,
                         const TRunOutput& runOutput) {
  TExportSummary summary;
  summary.OutputFolder = outputFolder;
  // An empty run starts as not whole, so it can never be called complete.
  bool whole = !outcomes.empty();
  bool cancelled = false;
  if (!runOutput.Path.empty()) {
    // The one file of an SQL format comes first: without it no table was kept.
    if (runOutput.Written) {
      summary.Lines.push_back("Written: " + runOutput.Path);
    } else {
      summary.Lines.push_back(runOutput.Path + " not written (" + runOutput.Problem +
                              "); an earlier file of that name is as it was");
      whole = false;
    }
  }
  bool warned = false;
  for (const TFormOutcome& o : outcomes) {
    auto [line, state] = Line(o, runOutput);
    summary.Lines.push_back(std::move(line));
    whole = whole && state != TFormState::NotWhole;
    warned = warned || state == TFormState::Warned;
    // An unstarted form counts as cancelled only in a CSV run; in an SQL run it may follow an
    // error, and an SQL cancel is caught by the Problem text below.
    cancelled = cancelled || (!o.Started && runOutput.Path.empty()) ||
                (o.Error.empty() && o.Result.Status == ExportStatus::Cancelled);
  }
  cancelled = cancelled || runOutput.Problem == kRunCancelled;
  summary.Complete = whole && !warned;
  summary.Warnings = whole && warned;
  // The heading takes the first that holds: complete, whole with warnings, cancelled, else
  // incomplete; so a cancelled run with a form that had already failed still reads as cancelled.
  summary.Heading = summary.Complete ? kExportsComplete
                    : summary.Warnings ? kExportWarnings
                    : cancelled        ? kExportCancelled
                                       : kExportIncomplete;
  return summary;
}
