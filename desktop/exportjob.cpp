// A run of "Export Data" and its summary.
#include "exportjob.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "catalog.h"
#include "outputguard.h"
#include "platform.h"

namespace {

std::string Records(long long n) { return GroupedCount(n) + (n == 1 ? " record" : " records"); }

// The system's words for an error code, starting with a small letter.
std::string Reason(int code) {
  std::string text = std::system_category().message(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The summary line of one form, and whether that form was written whole.
std::pair<std::string, bool> Line(const TFormOutcome& o) {
  const std::string name = o.Form.Name + ": ";
  if (!o.Started) return {name + "not exported (the run was cancelled before it)", false};
  if (!o.Error.empty()) return {name + "not exported in full: " + o.Error, false};
  const ExportResult& r = o.Result;
  const std::string& file = r.OutputPath;
  switch (r.Status) {
    case ExportStatus::Done:
      if (r.DataFileShort)
        return {name + Records(r.Records) + " written to " + file + ", but the data file ends after " +
                    Records(r.RecordsRead) + " of the " + GroupedCount(r.RecordCount) + " the dictionary gives",
                false};
      return {name + Records(r.Records) + " written to " + file, true};
    case ExportStatus::OutputNotCreated:
      return {name + file + " cannot be created: " + Reason(r.IOErrorCode) + " (IO Error: " +
                  std::to_string(r.IOErrorCode) + ")",
              false};
    case ExportStatus::TableMissing:
      return {name + "the database has no such form; " + file + " is empty", false};
    case ExportStatus::NoFields:
      return {name + "the form has no fields; " + file + " holds " + Records(r.Records) + " without columns",
              false};
    case ExportStatus::NoDataFile:
      return {name + "the data file cannot be read (" + r.DataFileError + "); " + file +
                  " holds the heading line only",
              false};
    case ExportStatus::Cancelled:
      return {name + "cancelled after " + GroupedCount(r.RecordsRead) + " of " + Records(r.RecordCount) +
                  (o.PartialRemoved ? "; the partial file " + file + " was removed"
                                    : "; the partial file " + file + " holds " + Records(r.Records)),
              false};
    case ExportStatus::Repeated:
      return {name + "the same as an earlier form of this run, already written to " + file, true};
    case ExportStatus::Refused:
      return {name + "not written: " + r.Refusal, false};
  }
  return {name + "unknown result", false};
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

std::vector<TFormOutcome> TExportJob::Run(const std::function<void(const TExportProgress&)>& progress,
                                          const std::atomic<bool>& cancel) {
  std::vector<TFormOutcome> outcomes;
  outcomes.reserve(forms_.size());
  for (const TJobForm& form : forms_) outcomes.push_back(TFormOutcome{form, false, {}, {}, false});

  TExportProgress at;
  at.FormCount = forms_.size();
  for (const TJobForm& form : forms_) at.RunRecordCount += form.RecordCount;

  // The export log's lines ("Table ... doesn't exist.") are told by the summary instead.
  std::ofstream log(plat::NullDevice(), std::ios::binary);
  // One guard for the run: no output replaces a database file or an earlier output.
  TOutputGuard guard(*db_);
  long long doneBefore = 0;
  for (size_t i = 0; i < forms_.size(); ++i) {
    if (cancel.load()) break;
    TFormOutcome& outcome = outcomes[i];
    at.FormIndex = i;
    at.FormName = forms_[i].Name;
    at.RecordsRead = 0;
    at.RecordCount = forms_[i].RecordCount;
    at.RunRecordsRead = doneBefore;
    if (progress) progress(at);

    ExportOptions options = options_;
    options.Progress = [&](long long read, long long count) {
      at.RecordsRead = read;
      at.RecordCount = count;
      at.RunRecordsRead = doneBefore + read;
      if (progress) progress(at);
      return !cancel.load();
    };
    outcome.Started = true;
    try {
      outcome.Result = ExportForm(forms_[i].TableEntry, *db_, options, log, &guard);
    } catch (const std::exception& e) {
      outcome.Error = e.what();
    } catch (...) {
      outcome.Error = "unknown error";
    }
    if (outcome.Error.empty() && outcome.Result.Status == ExportStatus::Cancelled) {
      // A file cut off after some block would pass for a whole export: it goes.
      outcome.PartialRemoved = std::remove(outcome.Result.OutputPath.c_str()) == 0;
    }
    doneBefore += forms_[i].RecordCount;
  }
  return outcomes;
}

TExportSummary Summarize(const std::vector<TFormOutcome>& outcomes, const std::string& outputFolder) {
  TExportSummary summary;
  summary.OutputFolder = outputFolder;
  bool whole = !outcomes.empty();
  bool cancelled = false;
  for (const TFormOutcome& o : outcomes) {
    auto [line, ok] = Line(o);
    summary.Lines.push_back(std::move(line));
    whole = whole && ok;
    cancelled = cancelled || !o.Started || (o.Error.empty() && o.Result.Status == ExportStatus::Cancelled);
  }
  summary.Complete = whole;
  summary.Heading = whole ? kExportsComplete : cancelled ? kExportCancelled : kExportIncomplete;
  return summary;
}
