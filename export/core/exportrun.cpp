// One export run over the entries of a front end.
#include "export/core/exportrun.h"

#include <memory>
#include <sstream>
#include <utility>

#include "common/codepage.h"
#include "common/errors.h"
#include "delib/catalog.h"
#include "export/formats/makewriter.h"
#include "export/core/outputguard.h"
#include "export/formats/sqlitewriter.h"
#include "export/core/tableentry.h"
#include "export/core/teewriter.h"
#include "export/formats/xlsxwriter.h"

void TExportRunSink::EntryStarting(size_t, const std::string&) {}

std::function<bool(long long, long long)> TExportRunSink::FormStarting(size_t, const std::string&) { return {}; }

void TExportRunSink::EntryDone(size_t, const TEntryOutcome&) {}

std::string EntryToExport(TDEInfoRec& db, const std::string& entry, const ExportOptions& options) {
  if (options.Encoding == TEncoding::Stored) return entry;
  const std::string name = TableName(entry);
  if (FindFormFor(db, name, options) != nullptr) return entry;
  const TFormRec* form = db.FindForm(name);
  if (form == nullptr) return entry;
  const int page = EffectiveCodePage(options.CodePage, db.Version());
  return TCodePageConverter(page).ToUtf8(form->Name) + entry.substr(name.size());
}

namespace {

// The run's one writer of an SQL output or a workbook, or why there is none.
// Only EInOutError of its creation is kept in `output`; other errors pass.
std::unique_ptr<TRunWriter> BeginSqlOutput(TDEInfoRec& db, const ExportOptions& options, TRunOutput& output) {
  const int codePage = EffectiveCodePage(options.CodePage, db.Version());
  output.Path = SqlOutputPath(options, db.DatabaseName(), codePage);
  output.Workbook = options.Format == TOutputFormat::Xlsx;
  if (options.Format == TOutputFormat::SQLite && !SqliteAvailable()) {
    output.Failure = TRunOutput::TFailure::Unavailable;
    output.Problem = "SQLite output is not available in this build";
    return nullptr;
  }
  if (options.Format == TOutputFormat::Xlsx && !XlsxAvailable()) {
    output.Failure = TRunOutput::TFailure::Unavailable;
    output.Problem = "XLSX output is not available in this build";
    return nullptr;
  }
  output.Refusal = SqlOutputRefusal(output.Path, db);
  if (!output.Refusal.empty()) {
    output.Failure = TRunOutput::TFailure::Refused;
    output.Problem = output.Refusal;
    return nullptr;
  }
  try {
    return MakeRunWriter(options, output.Path);
  } catch (const EInOutError& e) {
    output.Failure = TRunOutput::TFailure::NotCreated;
    output.Problem = std::string("it cannot be created: ") + e.what();
    output.IOErrorCode = e.Code();
    output.Exception = std::current_exception();
    return nullptr;
  }
}

class TRun {
 public:
  TRun(TDEInfoRec& db, const ExportOptions& options, std::ostream& log, TExportRunSink& sink,
       const TExportRunPolicy& policy)
      : db_(db), options_(options), log_(log), sink_(sink), policy_(policy), guard_(db) {
    // Beside the text files, errors of an entry never end the run.
    beside_ = policy_.SqliteBeside && options_.Format == TOutputFormat::Csv;
    if (beside_) policy_.OnError = TErrorPolicy::NextEntry;
  }

  TExportReport Run(const std::vector<std::string>& entries) {
    for (const std::string& given : entries) {
      TEntryOutcome outcome;
      outcome.Given = given;
      report_.Entries.push_back(std::move(outcome));
    }
    if (options_.Format != TOutputFormat::Csv) {
      sql_ = BeginSqlOutput(db_, options_, report_.Output);
      if (!sql_) return std::move(report_);
    } else if (beside_) {
      // The text files are written whether or not the SQLite file can be begun.
      ExportOptions sqlite = options_;
      sqlite.Format = TOutputFormat::SQLite;
      sql_ = BeginSqlOutput(db_, sqlite, report_.Output);
      if (!sql_) abandoned_ = true;
    }
    try {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (sink_.CancelRequested()) break;
        if (!Entry(i)) break;
      }
      if (sql_ && !abandoned_) Finish();
    } catch (...) {
      if (sql_ && !abandoned_) sql_->AbandonRun();
      throw;
    }
    return std::move(report_);
  }

 private:
  // Exports entry `index`; false when the run ends with it.
  bool Entry(size_t index) {
    TEntryOutcome& outcome = report_.Entries[index];
    outcome.Started = true;
    sink_.EntryStarting(index, outcome.Given);
    if (beside_) return EntryBeside(index);
    try {
      outcome.Entry = policy_.TakeStoredNames ? EntryToExport(db_, outcome.Given, options_) : outcome.Given;
      if (sql_) {
        // Two entries for one table, as for one file: an exact repeat is
        // written once, another entry is refused. (The entry's name is matched
        // to the form's name converted to UTF-8, which is the table's name.)
        std::string refusal;
        const TRunWriter::TVerdict verdict = sql_->Check(outcome.Entry, refusal);
        if (verdict != TRunWriter::TVerdict::Write) {
          outcome.Checked = true;
          outcome.Result.Status =
              verdict == TRunWriter::TVerdict::Repeat ? ExportStatus::Repeated : ExportStatus::Refused;
          outcome.Result.Refusal = refusal;
        }
      }
      if (!outcome.Checked) {
        ExportOptions options = options_;
        options.Progress = sink_.FormStarting(index, outcome.Entry);
        outcome.Result = sql_ ? ExportForm(outcome.Entry, db_, options, log_, *sql_)
                              : ExportForm(outcome.Entry, db_, options, log_, &guard_);
      }
    } catch (const std::exception& e) {
      return Failed(index, e.what());
    } catch (...) {
      return Failed(index, "unknown error");
    }
    outcome.OutputFile = sql_ ? report_.Output.Path : outcome.Result.OutputPath;
    if (sql_ && !outcome.Checked) TakeSqlReport(outcome);
    sink_.EntryDone(index, outcome);
    if (sql_ && outcome.Result.Status == ExportStatus::Cancelled) {
      Abandon(kRunCancelled);
      return false;
    }
    return true;
  }

  // Entry `index` as a text file and, from the same pass, a table of the
  // SQLite file beside it (TExportRunPolicy::SqliteBeside); false when the
  // run ends with it (a cancel).
  bool EntryBeside(size_t index) {
    TEntryOutcome& outcome = report_.Entries[index];
    std::unique_ptr<TWriter> text;
    std::unique_ptr<TTeeWriter> both;  // while the form's table is being written
    try {
      outcome.Entry = policy_.TakeStoredNames ? EntryToExport(db_, outcome.Given, options_) : outcome.Given;
      bool table = !abandoned_;
      if (table) {
        std::string refusal;
        const TRunWriter::TVerdict verdict = sql_->Check(outcome.Entry, refusal);
        if (verdict != TRunWriter::TVerdict::Write) {
          table = false;
          outcome.SqlError = verdict == TRunWriter::TVerdict::Repeat ? "it repeats an earlier form" : refusal;
        }
      }
      ExportOptions options = options_;
      options.Progress = sink_.FormStarting(index, outcome.Entry);
      text = MakeTextWriter(options);
      if (!table) {
        outcome.Result = ExportForm(outcome.Entry, db_, options, log_, *text, &guard_);
        text->FinishRun();
      } else {
        both = std::make_unique<TTeeWriter>(*text, *sql_);
        outcome.Result = ExportForm(outcome.Entry, db_, options, log_, *both, &guard_);
        const std::exception_ptr textError = both->Error(TTeeWriter::First);
        const std::exception_ptr tableError = both->Error(TTeeWriter::Second);
        both.reset();
        text->FinishRun();
        if (outcome.Result.Status == ExportStatus::OutputNotCreated || outcome.Result.Status == ExportStatus::Refused) {
          // The text file was never begun: the form is read for its table alone.
          TableAlone(outcome, options);
        } else if (tableError) {
          outcome.SqlError = Text(tableError);
          Abandon("an error ended the run: " + outcome.SqlError);
        }
        if (textError) outcome.Error = Text(textError);
      }
    } catch (const std::exception& e) {
      return FailedBeside(index, e.what(), both.get());
    } catch (...) {
      return FailedBeside(index, "unknown error", both.get());
    }
    outcome.OutputFile = outcome.Result.OutputPath;
    if (!abandoned_ && outcome.SqlError.empty()) TakeSqlReport(outcome);
    sink_.EntryDone(index, outcome);
    if (outcome.Result.Status == ExportStatus::Cancelled) {
      if (!abandoned_) Abandon(kRunCancelled);
      return false;
    }
    return true;
  }

  // What the SQL output says of the form of `outcome` that it has just taken,
  // told of a short data file first.
  void TakeSqlReport(TEntryOutcome& outcome) {
    if (outcome.Result.DataFileShort) sql_->FormWarning(ShortDataFileLine(outcome.Result));
    if (outcome.Result.Status == ExportStatus::TableMissing) return;
    outcome.HasSqlReport = true;
    outcome.SqlReport = sql_->Report();
  }

  // The table of an entry whose text file could not be created.
  void TableAlone(TEntryOutcome& outcome, const ExportOptions& options) {
    std::ostringstream quiet;  // its log lines were written with the text's
    try {
      const ExportResult table = ExportForm(outcome.Entry, db_, options, quiet, *sql_);
      outcome.Result.ValuesSetToNull = table.ValuesSetToNull;
      outcome.Result.NumbersRounded = table.NumbersRounded;
      outcome.Result.FieldCounts = table.FieldCounts;
      outcome.Result.Records = table.Records;
      outcome.Result.Deleted = table.Deleted;
      outcome.Result.RecordsRead = table.RecordsRead;
      outcome.Result.RecordCount = table.RecordCount;
      outcome.Result.DataFileShort = table.DataFileShort;
      outcome.Result.DataFileName = table.DataFileName;
    } catch (const std::exception& e) {
      outcome.SqlError = e.what();
      if (!sql_->LeaveOutForm()) Abandon("an error ended the run: " + outcome.SqlError);
    }
  }

  // The error `what` passed out of entry `index` beside the SQLite file: the
  // text file is as ExportForm left it; the table, if begun, is taken out.
  bool FailedBeside(size_t index, const std::string& what, const TTeeWriter* tee) {
    TEntryOutcome& outcome = report_.Entries[index];
    outcome.Error = what;
    if (tee && !abandoned_) {
      const std::exception_ptr tableError = tee->Error(TTeeWriter::Second);
      if (tableError) {
        outcome.SqlError = Text(tableError);
        Abandon("an error ended the run: " + outcome.SqlError);
      } else if (!sql_->LeaveOutForm()) {
        Abandon("an error ended the run: " + what);
      }
    }
    outcome.OutputFile = outcome.Result.OutputPath;
    sink_.EntryDone(index, outcome);
    return true;
  }

  static std::string Text(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }

  // Inside the handler of the error `what` that ended entry `index`: rethrows
  // it or returns whether the run goes on, as the policy says.
  bool Failed(size_t index, const std::string& what) {
    TEntryOutcome& outcome = report_.Entries[index];
    outcome.Error = what;
    sink_.EntryDone(index, outcome);
    if (policy_.OnError == TErrorPolicy::EndRun) throw;
    if (!sql_) return true;
    // One output for the run: an error leaves no partial file.
    Abandon("an error ended the run: " + what);
    return false;
  }

  void Finish() {
    if (sink_.CancelRequested()) {
      Abandon(kRunCancelled);
      return;
    }
    try {
      sql_->FinishRun();
      report_.Output.Written = true;
    } catch (const std::exception& e) {
      if (policy_.OnError == TErrorPolicy::EndRun) throw;
      Abandon(e.what());
    }
  }

  void Abandon(const std::string& why) {
    sql_->AbandonRun();
    abandoned_ = true;
    report_.Output.Failure = TRunOutput::TFailure::Abandoned;
    report_.Output.Problem = why;
  }

  TDEInfoRec& db_;
  const ExportOptions& options_;
  std::ostream& log_;
  TExportRunSink& sink_;
  TExportRunPolicy policy_;
  // One guard for the run: no output replaces a database file or an earlier output.
  TOutputGuard guard_;
  std::unique_ptr<TRunWriter> sql_;
  bool abandoned_ = false;
  bool beside_ = false;  // a SQLite file beside the text files (TExportRunPolicy::SqliteBeside)
  TExportReport report_;
};

}  // namespace

TExportReport RunExport(TDEInfoRec& db, const ExportOptions& options, const std::vector<std::string>& entries,
                        std::ostream& log, TExportRunSink& sink, const TExportRunPolicy& policy) {
  return TRun(db, options, log, sink, policy).Run(entries);
}
