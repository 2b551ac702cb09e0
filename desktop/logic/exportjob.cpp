// A run of "Export Data" and its summary.
#include "desktop/logic/exportjob.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "common/platform.h"

namespace {

std::string Records(long long n) { return GroupedCount(n) + (n == 1 ? " record" : " records"); }
std::string Values(long long n) { return GroupedCount(n) + (n == 1 ? " value" : " values"); }

// What became of one form: written whole, written with warnings, or not (in full).
enum class TFormState { Whole, Warned, NotWhole };

// The warnings of a form that was written: its values that could not be
// written as their kind (in a workbook kept as text cells), then a data file
// that ends early; empty without any.
std::string Warnings(const ExportResult& r, bool workbook) {
  std::string values;
  auto add = [&](long long n, const std::string& what) {
    if (n <= 0) return;
    values += (values.empty() ? " (" : ", ") + what;
  };
  add(r.ValuesSetToNull, Values(r.ValuesSetToNull) + " set to NULL");
  add(r.ValuesKeptAsStored, Values(r.ValuesKeptAsStored) + (workbook ? " kept as text" : " kept as stored"));
  add(r.NumbersRounded,
      GroupedCount(r.NumbersRounded) + (r.NumbersRounded == 1 ? " number" : " numbers") + " stored as the nearest double");
  if (!values.empty()) values += ")";
  if (r.DataFileShort)
    values += ", but the data file ends after " + Records(r.RecordsRead) + " of the " + GroupedCount(r.RecordCount) +
              " the dictionary gives";
  return values;
}

// The line of a form that was written, with its warnings.
std::pair<std::string, TFormState> Written(const std::string& line, const ExportResult& r, bool workbook = false) {
  const std::string warnings = Warnings(r, workbook);
  return {line + warnings, warnings.empty() ? TFormState::Whole : TFormState::Warned};
}

// A refusal as the window tells it: without the table entry's script syntax
// (": entry Orders=A not exported"), which the summary line's name replaces.
std::string RefusalText(const std::string& refusal) { return refusal.substr(0, refusal.find(": entry ")); }

// What is left of an earlier file of the name of an output that was not
// written: a run that fails leaves no file of its own behind, so a file there
// now is the earlier one.
std::string EarlierFileNote(const std::string& path) {
  return plat::FileExists(path) ? "an earlier file of that name is as it was" : "no file of that name was made";
}

// The system's words for an error code, starting with a small letter.
std::string Reason(int code) {
  std::string text = std::system_category().message(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Where a form's records went in a workbook: " on its sheet of ", or with
// sheets that carry on past a full one " on its sheets A, A (2) and A (3) of ".
std::string OnSheets(const std::vector<std::string>& sheets) {
  if (sheets.size() < 2) return " on its sheet of ";
  std::string text = " on its sheets ";
  for (size_t i = 0; i < sheets.size(); ++i) text += (i == 0 ? "" : i + 1 == sheets.size() ? " and " : ", ") + sheets[i];
  return text + " of ";
}

// The summary line of one form of a format with one file for the run (an SQL
// format: a table; a workbook: a sheet), which goes into `run`.
std::pair<std::string, TFormState> SqlLine(const TFormOutcome& o, const TRunOutput& run, bool workbook) {
  constexpr TFormState kNotWhole = TFormState::NotWhole;
  const std::string name = o.Form.Name + ": ";
  if (!o.Started) return {name + "not exported (the run ended before it)", kNotWhole};
  if (!o.Error.empty()) return {name + "not exported: " + o.Error, kNotWhole};
  const ExportResult& r = o.Result;
  switch (r.Status) {
    case ExportStatus::Done:
      return Written(name + Records(r.Records) + (workbook ? OnSheets(o.Sheets) : " in its table of ") + run.Path, r,
                     workbook);
    case ExportStatus::TableMissing:
      return {name + "the database has no such form", kNotWhole};
    case ExportStatus::NoFields:
      return {name + "the form has no fields; its table has " + Records(r.Records) + " without columns", kNotWhole};
    case ExportStatus::NoDataFile:
      return {name + "the data file cannot be read (" + r.DataFileError + "); its table is empty", kNotWhole};
    case ExportStatus::Cancelled:
      return {name + "cancelled after " + GroupedCount(r.RecordsRead) + " of " + Records(r.RecordCount), kNotWhole};
    case ExportStatus::Repeated:
      return {name + "the same as an earlier form of this run, already in " + run.Path, TFormState::Whole};
    case ExportStatus::Refused:
      return {name + "not written: " + RefusalText(r.Refusal), kNotWhole};
    case ExportStatus::OutputNotCreated:
      break;
  }
  return {name + "unknown result", kNotWhole};
}

// The summary line of one form, and what became of that form.
std::pair<std::string, TFormState> Line(const TFormOutcome& o, const TRunOutput& run, bool workbook) {
  if (!run.Path.empty()) return SqlLine(o, run, workbook);
  constexpr TFormState kNotWhole = TFormState::NotWhole;
  const std::string name = o.Form.Name + ": ";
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
                  file + " not written, " + EarlierFileNote(file),
              kNotWhole};
    case ExportStatus::Repeated:
      return {name + "the same as an earlier form of this run, already written to " + file, TFormState::Whole};
    case ExportStatus::Refused:
      return {name + "not written: " + RefusalText(r.Refusal), kNotWhole};
  }
  return {name + "unknown result", kNotWhole};
}

}  // namespace

std::string GroupedCount(long long n) {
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

namespace {

// What the window is told of a run: where it is, and whether to stop.
class TJobSink : public TExportRunSink {
 public:
  TJobSink(const std::vector<TJobForm>& forms, const std::function<void(const TExportProgress&)>& progress,
           const std::atomic<bool>& cancel)
      : forms_(forms), progress_(progress), cancel_(cancel) {
    at_.FormCount = forms.size();
    for (const TJobForm& form : forms) at_.RunRecordCount += form.RecordCount;
  }

  bool CancelRequested() override { return cancel_.load(); }

  void EntryStarting(size_t index, const std::string&) override {
    at_.FormIndex = index;
    at_.FormName = forms_[index].Name;
    at_.RecordsRead = 0;
    at_.RecordCount = forms_[index].RecordCount;
    at_.RunRecordsRead = doneBefore_;
    if (progress_) progress_(at_);
  }

  std::function<bool(long long, long long)> FormStarting(size_t, const std::string&) override {
    return [this](long long read, long long count) {
      at_.RecordsRead = read;
      at_.RecordCount = count;
      at_.RunRecordsRead = doneBefore_ + read;
      if (progress_) progress_(at_);
      return !cancel_.load();
    };
  }

  void EntryDone(size_t index, const TEntryOutcome&) override { doneBefore_ += forms_[index].RecordCount; }

 private:
  const std::vector<TJobForm>& forms_;
  const std::function<void(const TExportProgress&)>& progress_;
  const std::atomic<bool>& cancel_;
  TExportProgress at_;
  long long doneBefore_ = 0;
};

}  // namespace

std::vector<TFormOutcome> TExportJob::Run(const std::function<void(const TExportProgress&)>& progress,
                                          const std::atomic<bool>& cancel) {
  std::vector<std::string> entries;
  entries.reserve(forms_.size());
  for (const TJobForm& form : forms_) entries.push_back(form.TableEntry);

  // The export log's lines ("Table ... doesn't exist.") are told by the summary instead.
  std::ofstream log(plat::NullDevice(), std::ios::binary);
  TJobSink sink(forms_, progress, cancel);
  // An error that one form raises is kept in its outcome; the run goes on with
  // the next file, or ends an SQL format's one output.
  TExportRunPolicy policy;
  policy.OnError = TErrorPolicy::NextEntry;
  TExportReport report = RunExport(*db_, options_, entries, log, sink, policy);
  runOutput_ = std::move(report.Output);

  std::vector<TFormOutcome> outcomes;
  outcomes.reserve(forms_.size());
  for (size_t i = 0; i < forms_.size(); ++i) {
    TEntryOutcome& entry = report.Entries[i];
    outcomes.push_back(TFormOutcome{forms_[i], entry.Started, std::move(entry.Result), std::move(entry.Error), {}});
    if (runOutput_.Workbook && entry.HasSqlReport) {
      outcomes.back().Sheets.push_back(entry.SqlReport.Table);
      for (const std::string& sheet : entry.SqlReport.Continued) outcomes.back().Sheets.push_back(sheet);
    }
  }
  return outcomes;
}

TExportSummary Summarize(const std::vector<TFormOutcome>& outcomes, const std::string& outputFolder,
                         const TRunOutput& runOutput) {
  TExportSummary summary;
  summary.OutputFolder = outputFolder;
  bool whole = !outcomes.empty();
  bool cancelled = false;
  if (!runOutput.Path.empty()) {
    // The one file of an SQL format comes first: without it no table was kept.
    if (runOutput.Written) {
      summary.Lines.push_back("Written: " + runOutput.Path);
    } else {
      summary.Lines.push_back(runOutput.Path + " not written (" + RefusalText(runOutput.Problem) + "); " +
                              EarlierFileNote(runOutput.Path));
      whole = false;
    }
  }
  bool warned = false;
  bool written = !runOutput.Path.empty() && runOutput.Written;
  for (const TFormOutcome& o : outcomes) {
    if (runOutput.Path.empty() && o.Started && o.Error.empty() && o.Result.Status != ExportStatus::OutputNotCreated &&
        o.Result.Status != ExportStatus::Cancelled && o.Result.Status != ExportStatus::Refused)
      written = true;
    auto [line, state] = Line(o, runOutput, runOutput.Workbook);
    summary.Lines.push_back(std::move(line));
    // Under a written form's line, each field with values that could not be written as their kind.
    if (o.Started && o.Error.empty() && o.Result.Status == ExportStatus::Done) {
      for (std::string& text : FieldWarnings(o.Form.Name, o.Result, runOutput.Workbook, GroupedCount))
        summary.Lines.push_back("    " + std::move(text));
    }
    whole = whole && state != TFormState::NotWhole;
    warned = warned || state == TFormState::Warned;
    cancelled = cancelled || (!o.Started && runOutput.Path.empty()) ||
                (o.Error.empty() && o.Result.Status == ExportStatus::Cancelled);
  }
  cancelled = cancelled || runOutput.Problem == kRunCancelled;
  summary.Complete = whole && !warned;
  summary.Warnings = whole && warned;
  summary.Heading = summary.Complete ? kExportsComplete
                    : summary.Warnings ? kExportWarnings
                    : cancelled        ? kExportCancelled
                    : !written         ? kNothingExported
                                       : kExportIncomplete;
  return summary;
}
