// The rescue of one database: its forms as lossless text, one SQLite file and
// its schema, and what became of each.
#include "export/rescue/rescuedatabase.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <sstream>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/catalog.h"
#include "delib/inspection.h"
#include "delib/settings.h"
#include "export/core/columnplan.h"
#include "export/core/exportrun.h"
#include "export/inspect/formchoice.h"
#include "export/core/outputguard.h"
#include "export/rescue/rescuefiles.h"
#include "export/inspect/schemadocument.h"

namespace {

// The sink of one export run of a rescue: cancels when the rescue is stopped.
// True for the error of an output that could not be created, written or put
// in place (a full disk, a refused file): the texts of EInOutError on output.
bool IsWriteFailure(const std::string& text) {
  return text.find("Cannot write file") != std::string::npos || text.find("Cannot create file") != std::string::npos ||
         text.find("Cannot replace file") != std::string::npos;
}

class TRescueSink : public TExportRunSink {
 public:
  explicit TRescueSink(const TDatabaseRescueSettings& settings) : options_(settings) {}
  bool CancelRequested() override { return options_.CancelRequested && options_.CancelRequested(); }
  // A large form stops between two blocks of records, not only at its end.
  std::function<bool(long long, long long)> FormStarting(size_t, const std::string&) override {
    if (!options_.CancelRequested) return {};
    const std::function<bool()>& cancel = options_.CancelRequested;
    return [&cancel](long long, long long) { return !cancel(); };
  }

 private:
  const TDatabaseRescueSettings& options_;
};

class TDatabaseRescue {
 public:
  explicit TDatabaseRescue(const TDatabaseRescueSettings& settings)
      : options_(settings), tree_(settings.Tree), out_(settings.Out) {}

  TRescueDatabase Run(const TRescueJob& job, const TRescueDatabase* previous) {
    TRescueDatabase r;
    r.Folder = job.Found.Folder;
    r.Dictionary = job.Found.Dictionary;
    const std::string folder = AddBackslash(Under(tree_, r.Folder));
    TDEInfoRec db;
    db.SetDatabasePath(folder);
    db.SetDictionaryFile(r.Dictionary);
    try {
      if (plat::IsFolder(folder + r.Dictionary))
        throw EDELibError(folder + r.Dictionary + " is a folder, not a data dictionary");
      db.Reload();
    } catch (const std::exception& e) {
      r.Status = "failed";
      r.Error = ProblemText(e);
      r.Release = db.Version() != 0 ? ReleaseName(db.Version()) : std::string();
      r.CodePage = EffectiveCodePage(options_.CodePage, db.Version());
      r.Name = StoredTextToUtf8(db.DatabaseName(), r.CodePage);
      AddInput(r, folder + r.Dictionary);
      return r;
    }
    r.Release = ReleaseName(db.Version());
    r.CodePage = EffectiveCodePage(options_.CodePage, db.Version());
    r.Name = StoredTextToUtf8(db.DatabaseName(), r.CodePage);
    r.Output = job.Output;

    // Temporary files of an earlier run that ended without removing them.
    const std::string ownFolder = AddBackslash(Under(out_, r.Output));
    if (plat::IsFolder(ownFolder)) plat::RemoveLeftoverTemporaries(ownFolder);
    if (previous && Reusable(*previous, r)) {
      TRescueDatabase again = *previous;
      again.Reused = true;
      again.ReplacedOutputs.clear();
      return again;
    }
    if (previous && previous->Output == r.Output) r.ReplacedOutputs = ChangedOutputs(*previous);

    const std::string outFolder = AddBackslash(Under(out_, r.Output));
    if (!plat::ForceFolders(outFolder)) {
      r.Status = "incomplete";
      r.Problems.push_back("the output folder " + outFolder + " cannot be created");
      r.WriteFailures.push_back(r.Problems.back());
      return r;
    }

    ExportOptions options;
    options.OutputFolder = outFolder;
    options.FileType = "csv";
    options.StoredDateOrder = DateOrder(db);
    options.OutputDates = 'B';
    options.Delimiter = ',';
    options.TextQualifier = "\"";
    options.NullNumber = TNullNumber::Blank;
    options.CodePage = options_.CodePage;
    options.Encoding = TEncoding::Utf8;
    options.Quoting = TQuoting::Rfc4180;
    options.IsoDates = true;
    options.DeletedColumn = true;
    options.PortableNames = true;

    const std::vector<TFormChoice> choices = ChooseScriptForms(db, true, r.CodePage, true);
    std::vector<std::string> entries;
    std::vector<size_t> formOf;  // entry -> index in r.Forms
    std::set<std::string> inputs;
    for (const TFormChoice& c : choices) {
      TRescueForm form;
      form.Name = c.Key;
      // Every file of the database's folder that belongs to it is an input,
      // whether its form is exported or not (Configuration, Application
      // Objects, a broken form).
      if (c.Form) {
        if (!c.Form->FileName.empty() && plat::FileExists(folder + c.Form->FileName))
          inputs.insert(plat::ResolveCase(folder + c.Form->FileName));
        try {
          const std::string definition = plat::ResolveCase(DefinitionPath(*c.Form));
          if (definition.compare(0, folder.size(), folder) == 0 && plat::FileExists(definition))
            inputs.insert(definition);
        } catch (const std::exception&) {
          // Its definition lies in the DataEase program folder: no file of this tree.
        }
      }
      if (!c.Why.empty()) {
        form.Status = "skipped";
        form.Reason = c.Why;
        // What --list knows of its records.
        if (c.Form && !(c.Form->SystemForm || c.Info.DefinitionElsewhere)) {
          const TFormInfo info = c.Info.Form ? c.Info : InspectForm(*c.Form, false);
          form.Given = info.RecordCount;
          if (info.Live >= 0) form.Read = info.Live;
        }
        // A system form as --list sees it (for DfW every form that no
        // application object names): no fault of the database when skipped.
        form.SystemForm = c.Info.DefinitionElsewhere || (c.Form && c.Form->SystemForm);
      } else {
        form.Status = "exported";
        form.Given = c.Info.RecordCount;
        if (c.Info.Live >= 0) form.Read = c.Info.Live;  // the whole records its data file holds
        entries.push_back(c.Key + "=All");
        formOf.push_back(r.Forms.size());
        if (!c.Info.DataFile.empty()) inputs.insert(plat::ResolveCase(folder + c.Info.DataFile));
        if (!c.Info.DefinitionFile.empty()) inputs.insert(plat::ResolveCase(c.Info.DefinitionFile));
      }
      r.Forms.push_back(form);
    }

    TRescueSink sink(options_);
    TExportRunPolicy policy;
    policy.OnError = TErrorPolicy::NextEntry;
    policy.TakeStoredNames = true;
    // Each data file is read once: its form's text file and its table of the
    // SQLite file are fed from the same pass, and neither's failure takes the
    // form from the other.
    policy.SqliteBeside = true;
    std::ostringstream log;
    bool cancelled = false;
    try {
      const TExportReport report = RunExport(db, options, entries, log, sink, policy);
      for (size_t i = 0; i < report.Entries.size(); ++i) {
        const TEntryOutcome& o = report.Entries[i];
        TRescueForm& form = r.Forms[formOf[i]];
        if (!o.Started) {
          form.Status = "failed";
          form.Reason = "the rescue was stopped before it";
          cancelled = true;
          continue;
        }
        form.ValuesSetToNull = o.Result.ValuesSetToNull;
        AddNamedValues(form, o.Result, TValueFate::SetToNull, r.CodePage);
        if (!o.SqlError.empty())
          r.Problems.push_back("the SQLite table of form " + form.Name + ": " + o.SqlError);
        if (!o.Error.empty()) {
          form.Status = "failed";
          form.Reason = o.Error;
          if (IsWriteFailure(o.Error)) r.WriteFailures.push_back("the text file of form " + form.Name + ": " + o.Error);
          continue;
        }
        if (o.Result.Status != ExportStatus::Done) {
          form.Status = "failed";
          form.Reason = StatusText(o.Result);
          if (o.Result.Status == ExportStatus::Cancelled) cancelled = true;
          if (o.Result.Status == ExportStatus::OutputNotCreated)
            r.WriteFailures.push_back("the text file of form " + form.Name + ", " + o.Result.OutputPath + ": " +
                                      form.Reason);
          continue;
        }
        FillForm(db, o, form, options);
        TRescueFile file;
        std::string problem;
        if (Measure(o.Result.OutputPath, Joined(r.Output, OutputFileName(o.Result.OutputPath)), file, problem, true)) {
          form.Outputs.push_back(file);
        } else {
          form.Status = "failed";
          form.Reason = problem;
        }
      }
      // One SQLite file with every form's table.
      if (!cancelled && !entries.empty()) {
        if (report.Output.Written) {
          TRescueFile file;
          std::string problem;
          if (Measure(report.Output.Path, Joined(r.Output, OutputFileName(report.Output.Path)), file, problem, true)) {
            r.Outputs.push_back(file);
          } else {
            r.Problems.push_back(problem);
          }
        } else {
          r.Problems.push_back("the SQLite file was not written: " +
                               (report.Output.Problem.empty() ? report.Output.Refusal : report.Output.Problem));
          if (report.Output.Failure == TRunOutput::TFailure::NotCreated || IsWriteFailure(report.Output.Problem))
            r.WriteFailures.push_back(report.Output.Path + ": " + r.Problems.back());
        }
      }
    } catch (const std::exception& e) {
      r.Problems.push_back("the export stopped: " + ProblemText(e));
    }

    if (!cancelled) WriteSchema(db, r, outFolder);

    AddInput(r, folder + r.Dictionary);
    for (const std::string& path : inputs) AddInput(r, path);
    std::sort(r.Inputs.begin(), r.Inputs.end(),
              [](const TRescueFile& a, const TRescueFile& b) { return a.File < b.File; });

    bool whole = r.Problems.empty() && !cancelled;
    for (const TRescueForm& f : r.Forms)
      if ((f.Status != "exported" && !f.SystemForm) || f.HasWarnings()) whole = false;
    r.Status = whole ? "complete" : "incomplete";
    if (cancelled) r.Status = "interrupted";
    return r;
  }

 private:
  static std::string OutputFileName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
  }

  static std::string StatusText(const ExportResult& result) {
    switch (result.Status) {
      case ExportStatus::OutputNotCreated:
        return "its output file could not be created (system error " + std::to_string(result.IOErrorCode) + ")";
      case ExportStatus::TableMissing: return "the form was not found";
      case ExportStatus::NoFields: return "its definition holds no fields";
      case ExportStatus::NoDataFile: return "its data file cannot be read: " + result.DataFileError;
      case ExportStatus::Cancelled: return "the rescue was stopped during it";
      case ExportStatus::Repeated: return "it repeats an earlier form";
      case ExportStatus::Refused: return result.Refusal;
      case ExportStatus::Done: break;
    }
    return std::string();
  }

  void FillForm(TDEInfoRec& db, const TEntryOutcome& o, TRescueForm& form, const ExportOptions& options) {
    form.ValuesKeptAsStored = o.Result.ValuesKeptAsStored;
    AddNamedValues(form, o.Result, TValueFate::KeptAsStored, EffectiveCodePage(options.CodePage, db.Version()));
    form.ShortDataFile = o.Result.DataFileShort;
    TFormRec* rec = FindFormFor(db, o.Entry.substr(0, o.Entry.rfind('=')), options);
    if (!rec) return;
    form.Columns = static_cast<long long>(ExportColumns(rec->Fields()).size()) + 1;  // and _deleted
    // The records written, live and deleted, as the status byte of each told
    // the export (the data file is not read again to count them).
    form.Live = o.Result.Records - o.Result.Deleted;
    form.Deleted = o.Result.Deleted;
  }

  void WriteSchema(TDEInfoRec& db, TRescueDatabase& r, const std::string& outFolder) {
    std::vector<std::string> problems;
    const std::string text = DatabaseSchemaJson(db, r.CodePage, problems);
    const std::string path = outFolder + "schema.json";
    try {
      TOutputGuard guard(db);
      const TOutputGuard::TDecision decision = guard.Check(path, "schema.json", nullptr, 'L');
      if (decision.Verdict == TOutputGuard::TVerdict::Refuse) {
        r.Problems.push_back(decision.Message);
        return;
      }
      plat::CheckReplaceable(path, true);
      plat::OutputFile file(path, true, plat::OutputFile::Mode::WholeOrNothing);
      file.Write(text);
      file.Commit();
    } catch (const std::exception& e) {
      r.Problems.push_back("schema.json was not written: " + ProblemText(e));
      if (IsWriteFailure(r.Problems.back())) r.WriteFailures.push_back(r.Problems.back());
      return;
    }
    TRescueFile file;
    std::string problem;
    if (Measure(path, Joined(r.Output, "schema.json"), file, problem, true)) {
      r.Outputs.push_back(file);
    } else {
      r.Problems.push_back(problem);
    }
  }

  void AddInput(TRescueDatabase& r, const std::string& path) {
    std::string rel = path;
    if (rel.compare(0, tree_.size(), tree_) == 0) rel = rel.substr(tree_.size());
#ifdef _WIN32
    std::replace(rel.begin(), rel.end(), '\\', '/');
#endif
    TRescueFile file;
    std::string problem;
    if (Measure(path, rel, file, problem, false)) {
      r.Inputs.push_back(file);
    } else if (r.Status != "failed") {
      r.Problems.push_back(problem);
    }
  }

  // The outputs of `previous` that are no longer as that run wrote them.
  std::vector<std::string> ChangedOutputs(const TRescueDatabase& previous) const {
    std::vector<const TRescueFile*> files;
    for (const TRescueFile& f : previous.Outputs) files.push_back(&f);
    for (const TRescueForm& form : previous.Forms)
      for (const TRescueFile& f : form.Outputs) files.push_back(&f);
    std::vector<std::string> changed;
    for (const TRescueFile* f : files)
      if (!Unchanged(out_, {*f}, true)) changed.push_back(f->File);
    std::sort(changed.begin(), changed.end());
    return changed;
  }

  // Whether the database `previous` of an earlier run stands as it was: the
  // same code page and output folder, every input and output unchanged.
  bool Reusable(const TRescueDatabase& previous, const TRescueDatabase& now) const {
    if (previous.Status == "failed" || previous.Status == "interrupted") return false;
    if (previous.CodePage != now.CodePage || previous.Output != now.Output || previous.Name != now.Name) return false;
    if (!Unchanged(tree_, previous.Inputs, false) || !Unchanged(out_, previous.Outputs, true)) return false;
    for (const TRescueForm& f : previous.Forms)
      if (!Unchanged(out_, f.Outputs, true)) return false;
    return true;
  }

  const TDatabaseRescueSettings& options_;
  std::string tree_;
  std::string out_;
};

}  // namespace

TRescueDatabase RescueDatabase(const TRescueJob& job, const TRescueDatabase* previous,
                               const TDatabaseRescueSettings& settings) {
  TDatabaseRescue rescue(settings);
  return rescue.Run(job, previous);
}
