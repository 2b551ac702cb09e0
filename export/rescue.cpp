// The rescue of an archive: the walk, one database after another (several at
// a time), the manifest and its merge.
#include "export/rescue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/catalog.h"
#include "delib/discovery.h"
#include "delib/inspection.h"
#include "delib/settings.h"
#include "export/columnplan.h"
#include "export/exportrun.h"
#include "export/formchoice.h"
#include "export/outputguard.h"
#include "export/schemadocument.h"

#ifndef VELDRUNE_VERSION
// The version written into every manifest when the build does not define one.
#define VELDRUNE_VERSION "unknown"
#endif

namespace {

using Json = nlohmann::ordered_json;

// Only an unsharded run and a merge write these two names. A shard run writes its manifest as
// manifest-I-of-N.json and writes no report.
constexpr char kManifestName[] = "manifest.json";
constexpr char kReportName[] = "report.html";

// UTC time in fixed-width ISO 8601 form with a final Z. The fixed width lets MergeRescue compare
// two of these times as plain strings.
std::string IsoTime(const plat::DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  return text;
}

// An empty folder means the tree's top, so the name stands alone with no leading '/'. For example,
// Joined("sales", "x") gives "sales/x".
std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// `rel` ('/' between folders) under the absolute folder `base` (with a final separator).
std::string Under(const std::string& base, const std::string& rel) {
  // Plain concatenation, which is why `base` must already end in a separator.
  std::string path = base + rel;
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// When the path cannot be made absolute the folder is used as given, with a final separator added.
// Otherwise the result is normalised and has a final separator, so Under can append to it.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(plat::FsPath(folder), ec);
  if (ec) return AddBackslash(folder);
  // UTF-8, as the names of the walk (bytes as they are on POSIX).
  const std::u8string u8 = p.lexically_normal().u8string();
  std::string text(u8.begin(), u8.end());
  return AddBackslash(text);
}

// Compares file identities rather than spellings, so two paths to one folder match. The answer is
// false when either identity cannot be read.
bool SameFolder(const std::string& a, const std::string& b) {
  plat::FileIdentity x, y;
  return plat::GetFileIdentity(a, x) && plat::GetFileIdentity(b, y) && x == y;
}

// Recursive walk: `rel` is the folder's path under `tree` with '/' between names. `found` collects
// every name matching the dictionary pattern, and `problems` collects the folders that could not
// be read or that lie too deep.
void Walk(const std::string& tree, const std::string& rel, const std::string& skip,
          std::vector<TFoundDictionary>& found, std::vector<std::string>& problems, int depth) {
  const std::string folder = Under(tree, rel.empty() ? rel : rel + "/");
  std::vector<plat::FolderEntry> entries;
  std::string error;
  if (!plat::ReadFolder(folder, entries, error)) {
    problems.push_back("the folder " + folder + " cannot be read: " + error);
    return;
  }
  // Sorting by name fixes the order of descent, and so the order of the walk problems.
  std::sort(entries.begin(), entries.end(),
            [](const plat::FolderEntry& a, const plat::FolderEntry& b) { return a.Name < b.Name; });
  // A folder of a dictionary's name is listed too: it is reported as a damaged database.
  for (const plat::FolderEntry& e : entries) {
    // Links are neither listed as dictionaries nor followed; following them could loop or leave
    // the tree.
    if (e.Link) continue;
    if (plat::MatchesPattern(e.Name, kDictionaryPattern)) found.push_back({rel, e.Name});
  }
  // This folder's own dictionaries are already taken before the depth check; only its sub-folders
  // are dropped past depth 200.
  if (depth > 200) {
    problems.push_back("the folder " + folder + " lies too deep: its sub-folders are left out");
    return;
  }
  for (const plat::FolderEntry& e : entries) {
    if (!e.Folder || e.Link) continue;
    const std::string sub = Joined(rel, e.Name);
    // The output folder is left out when it lies inside the tree, so one rescue never reads the
    // output of another.
    if (!skip.empty() && SameFolder(Under(tree, sub), skip)) continue;
    Walk(tree, sub, skip, found, problems, depth + 1);
  }
}

Json FileJson(const TRescueFile& f) {
  return Json{{"file", f.File}, {"bytes", f.Bytes}, {"sha256", f.Sha256}};
}

Json FilesJson(const std::vector<TRescueFile>& files) {
  Json list = Json::array();
  for (const TRescueFile& f : files) list.push_back(FileJson(f));
  return list;
}

// A missing key gives an empty text or 0, and a list that is not an array gives no files.
std::vector<TRescueFile> FilesOf(const Json& list) {
  std::vector<TRescueFile> files;
  if (!list.is_array()) return files;
  for (const Json& j : list) {
    TRescueFile f;
    f.File = j.value("file", "");
    f.Bytes = j.value("bytes", 0LL);
    f.Sha256 = j.value("sha256", "");
    files.push_back(f);
  }
  return files;
}

// The size and SHA-256 of `path` into `file`; false with `problem` when it cannot be read.
bool Measure(const std::string& path, const std::string& rel, TRescueFile& file, std::string& problem,
             bool utf8Path) {
  file.File = rel;
  int64_t bytes = 0;
  std::string error;
  // Tree paths are measured with utf8Path false and output paths with true, as the callers pass
  // it.
  if (!plat::Sha256File(path, file.Sha256, bytes, error, utf8Path)) {
    problem = "the file " + path + " cannot be read for its checksum: " + error;
    return false;
  }
  file.Bytes = bytes;
  return true;
}

// True when every file of `files` under `base` still has its size and SHA-256.
bool Unchanged(const std::string& base, const std::vector<TRescueFile>& files, bool utf8Path) {
  for (const TRescueFile& f : files) {
    TRescueFile now;
    std::string problem;
    // A file that cannot be read counts as changed. An empty list always counts as unchanged.
    if (!Measure(Under(base, f.File), f.File, now, problem, utf8Path)) return false;
    if (now.Bytes != f.Bytes || now.Sha256 != f.Sha256) return false;
  }
  return true;
}

// The sink of one export run of a rescue: cancels when the rescue is stopped.
class TRescueSink : public TExportRunSink {
 public:
  // Keeps a reference, so the options must outlive the sink.
  explicit TRescueSink(const TRescueOptions& options) : options_(options) {}
  bool CancelRequested() override { return options_.CancelRequested && options_.CancelRequested(); }

 private:
  const TRescueOptions& options_;
};

// Previous points into the earlier manifest's database list, which must outlive the jobs.
struct TJob {
  TFoundDictionary Found;
  std::string Output;  // folder relative to the output folder
  const TRescueDatabase* Previous = nullptr;
};

// Each worker thread owns one of these and calls Run for one database at a time. Only the options,
// tree and output folder are shared.
class TDatabaseRescue {
 public:
  TDatabaseRescue(const TRescueOptions& options, const std::string& tree, const std::string& out)
      : options_(options), tree_(tree), out_(out) {}

  // Loads the dictionary, then either reuses an earlier result or exports it. It writes every form
  // to CSV, the forms whose CSV was measured to one SQLite file, and the schema. Last it measures
  // the inputs and sets the status.
  TRescueDatabase Run(const TJob& job) {
    TRescueDatabase r;
    r.Folder = job.Found.Folder;
    r.Dictionary = job.Found.Dictionary;
    const std::string folder = AddBackslash(Under(tree_, r.Folder));
    TDEInfoRec db;
    db.SetDatabasePath(folder);
    db.SetDictionaryFile(r.Dictionary);
    try {
      // Walk lists folders with a dictionary's name too; such a folder fails here as a damaged
      // database.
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

    // A reused result is returned as it stood, with Reused set. Its outputs are not written again.
    if (job.Previous && Reusable(*job.Previous, r)) {
      TRescueDatabase again = *job.Previous;
      again.Reused = true;
      return again;
    }

    const std::string outFolder = AddBackslash(Under(out_, r.Output));
    if (!plat::ForceFolders(outFolder)) {
      r.Status = "incomplete";
      r.Problems.push_back("the output folder " + outFolder + " cannot be created");
      return r;
    }

    // The CSV settings are fixed for every database: UTF-8, RFC 4180 quoting, ISO dates, blank
    // null numbers and a deleted-status column.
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

    // A form with a Why is skipped. Every other form becomes an entry "Key=All", and formOf maps
    // the entry's index to its place in r.Forms. The set `inputs` keeps each data or definition
    // file once, even when forms share one.
    const std::vector<TFormChoice> choices = ChooseScriptForms(db, true, r.CodePage);
    std::vector<std::string> entries;
    std::vector<size_t> formOf;  // entry -> index in r.Forms
    std::set<std::string> inputs;
    for (const TFormChoice& c : choices) {
      TRescueForm form;
      form.Name = c.Key;
      if (!c.Why.empty()) {
        form.Status = "skipped";
        form.Reason = c.Why;
        form.SystemForm = c.Info.DefinitionElsewhere;
      } else {
        form.Status = "exported";
        entries.push_back(c.Key + "=All");
        formOf.push_back(r.Forms.size());
        if (!c.Info.DataFile.empty()) inputs.insert(plat::ResolveCase(folder + c.Info.DataFile));
        if (!c.Info.DefinitionFile.empty()) inputs.insert(plat::ResolveCase(c.Info.DefinitionFile));
      }
      r.Forms.push_back(form);
    }

    TRescueSink sink(options_);
    TExportRunPolicy policy;
    // An error in one entry moves the run to the next entry rather than ending the export.
    policy.OnError = TErrorPolicy::NextEntry;
    policy.TakeStoredNames = true;
    std::ostringstream log;
    std::vector<std::string> sqlEntries;
    std::vector<size_t> sqlFormOf;
    bool cancelled = false;
    try {
      const TExportReport report = RunExport(db, options, entries, log, sink, policy);
      for (size_t i = 0; i < report.Entries.size(); ++i) {
        const TEntryOutcome& o = report.Entries[i];
        TRescueForm& form = r.Forms[formOf[i]];
        // An entry never started means the run was cancelled before it. The database then ends as
        // interrupted.
        if (!o.Started) {
          form.Status = "failed";
          form.Reason = "the rescue was stopped before it";
          cancelled = true;
          continue;
        }
        if (!o.Error.empty()) {
          form.Status = "failed";
          form.Reason = o.Error;
          continue;
        }
        if (o.Result.Status != ExportStatus::Done) {
          form.Status = "failed";
          form.Reason = StatusText(o.Result);
          if (o.Result.Status == ExportStatus::Cancelled) cancelled = true;
          continue;
        }
        FillForm(db, o, form, options);
        TRescueFile file;
        std::string problem;
        // The CSV is measured as a path under the output folder. A form whose file cannot be read
        // fails and is also kept out of the SQLite pass.
        if (Measure(o.Result.OutputPath, Joined(r.Output, OutputFileName(o.Result.OutputPath)), file, problem, true)) {
          form.Outputs.push_back(file);
        } else {
          form.Status = "failed";
          form.Reason = problem;
          continue;
        }
        // sqlFormOf maps each SQLite entry back to its form, just as formOf does for the CSV pass.
        sqlEntries.push_back(entries[i]);
        sqlFormOf.push_back(formOf[i]);
      }
    } catch (const std::exception& e) {
      r.Problems.push_back("the export stopped: " + ProblemText(e));
    }

    // One SQLite file with every form whose text was written.
    if (!cancelled && !sqlEntries.empty()) {
      // Same options, SQLite format, and only the forms whose CSV succeeded. It is skipped after a
      // cancel so that an interrupted database writes nothing more.
      ExportOptions sql = options;
      sql.Format = TOutputFormat::SQLite;
      try {
        const TExportReport report = RunExport(db, sql, sqlEntries, log, sink, policy);
        for (size_t i = 0; i < report.Entries.size(); ++i) {
          const TEntryOutcome& o = report.Entries[i];
          // Values set to null are counted from the SQLite run, not the CSV one.
          if (o.Started && o.Error.empty()) r.Forms[sqlFormOf[i]].ValuesSetToNull = o.Result.ValuesSetToNull;
          if (o.Started && !o.Error.empty())
            r.Problems.push_back("the SQLite table of form " + r.Forms[sqlFormOf[i]].Name + ": " + o.Error);
        }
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
        }
      } catch (const std::exception& e) {
        r.Problems.push_back("the SQLite file was not written: " + ProblemText(e));
      }
    }

    if (!cancelled) WriteSchema(db, r, outFolder);

    // Inputs are measured after the export, so the manifest records the files as they were read.
    AddInput(r, folder + r.Dictionary);
    for (const std::string& path : inputs) AddInput(r, path);
    std::sort(r.Inputs.begin(), r.Inputs.end(),
              [](const TRescueFile& a, const TRescueFile& b) { return a.File < b.File; });

    // Complete needs no problems, no cancel, and every form exported without warnings. A skipped
    // system form does not count against it, and a cancel overrides everything with interrupted.
    bool whole = r.Problems.empty() && !cancelled;
    for (const TRescueForm& f : r.Forms)
      if ((f.Status != "exported" && !f.SystemForm) || f.HasWarnings()) whole = false;
    r.Status = whole ? "complete" : "incomplete";
    if (cancelled) r.Status = "interrupted";
    return r;
  }

 private:
  // The last path component after either separator.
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

  // Columns adds one for the _deleted column. Live and deleted counts come from the status bytes.
  // If they do not add up to the records the export wrote, the export's count is taken as all
  // live; for example, 90 live plus 5 deleted against 100 records written gives 100 live and 0
  // deleted.
  void FillForm(TDEInfoRec& db, const TEntryOutcome& o, TRescueForm& form, const ExportOptions& options) {
    form.ValuesKeptAsStored = o.Result.ValuesKeptAsStored;
    form.ShortDataFile = o.Result.DataFileShort;
    // The form key is the entry with its final "=All" cut off at the last '='.
    TFormRec* rec = FindFormFor(db, o.Entry.substr(0, o.Entry.rfind('=')), options);
    if (!rec) return;
    form.Columns = static_cast<long long>(ExportColumns(rec->Fields()).size()) + 1;  // and _deleted
    // The records written, live and deleted, as the status byte of each tells.
    const TFormInfo info = InspectForm(*rec, true);
    form.Live = std::max(0LL, info.Live);
    form.Deleted = std::max(0LL, info.Deleted);
    if (form.Live + form.Deleted != o.Result.Records) {
      // The data file changed between the export and the count: the export's lines count.
      form.Live = o.Result.Records;
      form.Deleted = 0;
    }
  }

  // The guard may refuse the path, which is recorded as a problem. Otherwise schema.json is
  // written whole or not at all, then measured like the other outputs.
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

  // The path is made relative to the tree by cutting off its prefix, with '/' between folders. A
  // file that cannot be read is a problem unless the database has already failed.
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

  // Whether the database `previous` of an earlier run stands as it was: the
  // same code page and output folder, every input and output unchanged.
  bool Reusable(const TRescueDatabase& previous, const TRescueDatabase& now) const {
    // A failed or interrupted database is always done again.
    if (previous.Status == "failed" || previous.Status == "interrupted") return false;
    if (previous.CodePage != now.CodePage || previous.Output != now.Output || previous.Name != now.Name) return false;
    // Inputs are checked under the tree and outputs under the output folder, both the database's
    // own and each form's. A single changed byte forces a new export.
    if (!Unchanged(tree_, previous.Inputs, false) || !Unchanged(out_, previous.Outputs, true)) return false;
    for (const TRescueForm& f : previous.Forms)
      if (!Unchanged(out_, f.Outputs, true)) return false;
    return true;
  }

  const TRescueOptions& options_;
  std::string tree_;
  std::string out_;
};

// Folder names of the databases of one folder: their names made safe, a
// suffix only where two would be the same (letter case ignored).
void NameOutputs(std::vector<TJob>& jobs, const std::string& tree, int codePage) {
  // Each database's output folder is named after its stored name. The dictionary's file name is
  // used when it cannot be loaded or its name is empty. Within one tree folder, names differing
  // only in letter case get suffixes: "Sales" then "SALES" gives "Sales" and "SALES (2)". Each
  // tree folder keeps its own set of names.
  std::map<std::string, std::set<std::string>> taken;  // folder -> upper-cased names given
  for (TJob& job : jobs) {
    std::string name;
    {
      TDEInfoRec db;
      db.SetDatabasePath(AddBackslash(Under(tree, job.Found.Folder)));
      db.SetDictionaryFile(job.Found.Dictionary);
      try {
        // A folder of a dictionary's name takes the catch path, falling back to the file name.
        if (plat::IsFolder(AddBackslash(Under(tree, job.Found.Folder)) + job.Found.Dictionary)) throw EDELibError("");
        db.Reload();
        name = StoredTextToUtf8(db.DatabaseName(), EffectiveCodePage(codePage, db.Version()));
      } catch (const std::exception&) {
        name.clear();
      }
    }
    if (name.empty()) name = job.Found.Dictionary;
    std::string safe = SafeFileName(name);
    std::set<std::string>& used = taken[job.Found.Folder];
    std::string candidate = safe;
    for (int n = 2; used.count(UpperAZ(candidate)); ++n) candidate = safe + " (" + std::to_string(n) + ")";
    used.insert(UpperAZ(candidate));
    job.Output = Joined(job.Found.Folder, candidate);
  }
}

// Writes the file whole or not at all, after checking it may be replaced.
void WriteWhole(const std::string& path, const std::string& text) {
  plat::CheckReplaceable(path, true);
  plat::OutputFile file(path, true, plat::OutputFile::Mode::WholeOrNothing);
  file.Write(text);
  file.Commit();
}

// A size that is negative or above 2^31 bytes is refused. The text is trimmed to the bytes
// actually read, and any exception gives false.
bool ReadText(const std::string& path, std::string& text) {
  try {
    plat::ReadOnlyFile file(path);
    const int64_t size = file.Size();
    if (size < 0 || size > (int64_t{1} << 31)) return false;
    text.resize(static_cast<size_t>(size));
    text.resize(file.ReadAt(0, text.data(), text.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// For example, index 2 of 4 gives "manifest-2-of-4.json", the pattern MergeRescue lists and
// checks.
std::string ShardManifestName(int index, int count) {
  return "manifest-" + std::to_string(index) + "-of-" + std::to_string(count) + ".json";
}

// Orders by folder, then dictionary, by byte value, so results from parallel workers and merged
// shards come out in one order.
void SortDatabases(std::vector<TRescueDatabase>& databases) {
  std::stable_sort(databases.begin(), databases.end(), [](const TRescueDatabase& a, const TRescueDatabase& b) {
    return a.Folder != b.Folder ? a.Folder < b.Folder : a.Dictionary < b.Dictionary;
  });
}

}  // namespace

// Live and deleted records of every form together.
long long TRescueDatabase::Records() const {
  long long n = 0;
  for (const TRescueForm& f : Forms) n += f.Live + f.Deleted;
  return n;
}

// Any status other than complete or failed counts as incomplete, including interrupted.
TRescueTotals TRescueManifest::Totals() const {
  TRescueTotals t;
  for (const TRescueDatabase& d : Databases) {
    ++t.Databases;
    if (d.Status == "complete") {
      ++t.Complete;
    } else if (d.Status == "failed") {
      ++t.Failed;
    } else {
      ++t.Incomplete;
    }
    t.Forms += static_cast<long long>(d.Forms.size());
    t.Records += d.Records();
  }
  return t;
}

// The walk's order is made independent of the folder listing by a final sort on folder, then
// dictionary.
std::vector<TFoundDictionary> WalkTree(const std::string& tree, const std::string& skip,
                                       std::vector<std::string>& problems) {
  std::vector<TFoundDictionary> found;
  Walk(AddBackslash(tree), "", skip, found, problems, 0);
  std::sort(found.begin(), found.end(), [](const TFoundDictionary& a, const TFoundDictionary& b) {
    return a.Folder != b.Folder ? a.Folder < b.Folder : a.Dictionary < b.Dictionary;
  });
  return found;
}

// Shards are numbered from 1, and a count of 0 or 1 puts everything in shard 1. The NUL keeps
// folder "ab" with dictionary "c" apart from "a" with "bc". Upper-casing sends dictionaries
// differing only in case to the same shard.
int ShardOf(const std::string& folder, const std::string& dictionary, int count) {
  // FNV-1a over the folder, a NUL and the dictionary's name upper-cased.
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](const std::string& s) {
    for (unsigned char c : s) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  add(folder);
  add(std::string(1, '\0'));
  add(UpperAZ(dictionary));
  return count <= 1 ? 1 : static_cast<int>(hash % static_cast<uint64_t>(count)) + 1;
}

// Control characters and <>:"/\|?* become '_'. For example, "a:b?" gives "a_b_", "x." gives "x_"
// and an empty name gives "_". A name whose part before its first dot is a reserved device name
// gets a leading '_', so "con.txt" gives "_con.txt".
std::string SafeFileName(const std::string& name) {
  std::string safe;
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      safe += '_';
    } else {
      safe += static_cast<char>(c);
    }
  }
  // Windows drops final dots and blanks; a name of dots alone is no name.
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.back() = '_';
  if (safe.empty()) safe = "_";
  static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                          "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                          "LPT6", "LPT7", "LPT8", "LPT9"};
  const std::string upper = UpperAZ(safe.substr(0, safe.find('.')));
  for (const char* r : kReserved)
    if (upper == r) return "_" + safe;
  return safe;
}

// 0 only when the run was not interrupted, every database is complete and the walk found no
// problems; otherwise 1.
int RescueExitStatus(const TRescueManifest& manifest) {
  if (manifest.Interrupted) return 1;
  for (const TRescueDatabase& d : manifest.Databases)
    if (d.Status != "complete") return 1;
  return manifest.WalkProblems.empty() ? 0 : 1;
}

// Totals are computed here, not stored. Optional keys such as shard, interrupted, error, problems,
// reason and systemForm are written only when set. Invalid UTF-8 in any text is replaced rather
// than raising.
std::string ManifestJson(const TRescueManifest& m) {
  Json doc;
  doc["program"] = m.Program;
  doc["version"] = m.Version;
  doc["tree"] = m.Tree;
  doc["started"] = m.Started;
  doc["finished"] = m.Finished;
  if (m.ShardCount > 0) doc["shard"] = Json{{"index", m.ShardIndex}, {"count", m.ShardCount}};
  if (m.Interrupted) doc["interrupted"] = true;
  doc["walkProblems"] = m.WalkProblems;
  const TRescueTotals t = m.Totals();
  doc["totals"] = Json{{"databases", t.Databases}, {"complete", t.Complete}, {"incomplete", t.Incomplete},
                       {"failed", t.Failed},       {"forms", t.Forms},       {"records", t.Records}};
  Json list = Json::array();
  for (const TRescueDatabase& d : m.Databases) {
    Json j;
    j["folder"] = d.Folder;
    j["dictionary"] = d.Dictionary;
    j["name"] = d.Name;
    j["release"] = d.Release;
    j["codePage"] = d.CodePage;
    j["output"] = d.Output;
    j["status"] = d.Status;
    if (!d.Error.empty()) j["error"] = d.Error;
    if (!d.Problems.empty()) j["problems"] = d.Problems;
    j["records"] = d.Records();
    j["inputs"] = FilesJson(d.Inputs);
    j["outputs"] = FilesJson(d.Outputs);
    Json forms = Json::array();
    for (const TRescueForm& f : d.Forms) {
      Json g;
      g["name"] = f.Name;
      g["status"] = f.Status;
      if (!f.Reason.empty()) g["reason"] = f.Reason;
      if (f.SystemForm) g["systemForm"] = true;
      g["live"] = f.Live;
      g["deleted"] = f.Deleted;
      g["columns"] = f.Columns;
      g["warnings"] = Json{{"valuesSetToNull", f.ValuesSetToNull},
                           {"valuesKeptAsStored", f.ValuesKeptAsStored},
                           {"shortDataFile", f.ShortDataFile}};
      g["outputs"] = FilesJson(f.Outputs);
      forms.push_back(g);
    }
    j["forms"] = forms;
    list.push_back(j);
  }
  doc["databases"] = list;
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Reads what ManifestJson writes. Missing keys take defaults and totals are not read, and `m` is
// reset first. A JSON error, or a non-text entry in a problems list, ends in false with the
// message in `problem`.
bool ParseManifest(const std::string& text, TRescueManifest& m, std::string& problem) {
  m = TRescueManifest();
  try {
    const Json doc = Json::parse(text);
    if (!doc.is_object() || !doc.contains("databases") || !doc["databases"].is_array()) {
      problem = "it holds no list of databases";
      return false;
    }
    m.Program = doc.value("program", "");
    m.Version = doc.value("version", "");
    m.Tree = doc.value("tree", "");
    m.Started = doc.value("started", "");
    m.Finished = doc.value("finished", "");
    m.Interrupted = doc.value("interrupted", false);
    if (doc.contains("shard") && doc["shard"].is_object()) {
      m.ShardIndex = doc["shard"].value("index", 0);
      m.ShardCount = doc["shard"].value("count", 0);
    }
    if (doc.contains("walkProblems") && doc["walkProblems"].is_array())
      for (const Json& p : doc["walkProblems"]) m.WalkProblems.push_back(p.get<std::string>());
    for (const Json& j : doc["databases"]) {
      TRescueDatabase d;
      d.Folder = j.value("folder", "");
      d.Dictionary = j.value("dictionary", "");
      d.Name = j.value("name", "");
      d.Release = j.value("release", "");
      d.CodePage = j.value("codePage", 0);
      d.Output = j.value("output", "");
      d.Status = j.value("status", "");
      d.Error = j.value("error", "");
      if (j.contains("problems") && j["problems"].is_array())
        for (const Json& p : j["problems"]) d.Problems.push_back(p.get<std::string>());
      d.Inputs = FilesOf(j.value("inputs", Json::array()));
      d.Outputs = FilesOf(j.value("outputs", Json::array()));
      if (j.contains("forms") && j["forms"].is_array()) {
        for (const Json& g : j["forms"]) {
          TRescueForm f;
          f.Name = g.value("name", "");
          f.Status = g.value("status", "");
          f.Reason = g.value("reason", "");
          f.SystemForm = g.value("systemForm", false);
          f.Live = g.value("live", 0LL);
          f.Deleted = g.value("deleted", 0LL);
          f.Columns = g.value("columns", 0LL);
          if (g.contains("warnings") && g["warnings"].is_object()) {
            f.ValuesSetToNull = g["warnings"].value("valuesSetToNull", 0LL);
            f.ValuesKeptAsStored = g["warnings"].value("valuesKeptAsStored", 0LL);
            f.ShortDataFile = g["warnings"].value("shortDataFile", false);
          }
          f.Outputs = FilesOf(g.value("outputs", Json::array()));
          d.Forms.push_back(f);
        }
      }
      m.Databases.push_back(d);
    }
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  return true;
}

// Checks the folders and loads the earlier manifest. It walks and names the databases, takes this
// shard's share, and runs the jobs on worker threads. Last it writes the report and manifest.
TRescueResult RunRescue(const TRescueOptions& options) {
  TRescueResult result;
  TRescueManifest& m = result.Manifest;
  m.Version = VELDRUNE_VERSION;
  m.Started = IsoTime(plat::UtcNow());
  m.ShardIndex = options.ShardIndex;
  m.ShardCount = options.ShardCount;
  // Returns a copy of the result marked BadInput, with the reason.
  auto bad = [&result](const std::string& why) {
    result.State = TRescueResult::TState::BadInput;
    result.Problem = why;
    return result;
  };
  if (!plat::IsFolder(options.Tree)) return bad("the folder " + options.Tree + " does not exist");
  const std::string tree = AbsoluteFolder(options.Tree);
  const std::string out = AbsoluteFolder(options.Out);
  if (!plat::IsFolder(out) && !plat::ForceFolders(out)) return bad("the output folder " + out + " cannot be created");
  // Only the tree itself is refused; an output folder inside the tree is kept out of the walk
  // instead.
  if (SameFolder(tree, out)) return bad("the output folder cannot be the tree itself");
  std::string treeText = tree;
  // The final separator is cut so Tree compares equal across runs. A root of one character is
  // kept.
  if (treeText.size() > 1 && (treeText.back() == '/' || treeText.back() == '\\')) treeText.pop_back();
  m.Tree = treeText;

  // An earlier run's manifest: its databases are reused where nothing changed.
  const std::string manifestName =
      options.ShardCount > 0 ? ShardManifestName(options.ShardIndex, options.ShardCount) : kManifestName;
  TRescueManifest previous;
  {
    std::string text, problem;
    // The earlier manifest counts only when it exists, reads, parses and names the same tree.
    // Otherwise nothing is reused.
    if (!(plat::FileExists(out + manifestName) && ReadText(out + manifestName, text) &&
          ParseManifest(text, previous, problem) && previous.Tree == m.Tree))
      previous = TRescueManifest();
  }
  // Pointers into previous.Databases, which stays alive until the workers have joined.
  std::map<std::pair<std::string, std::string>, const TRescueDatabase*> earlier;
  for (const TRescueDatabase& d : previous.Databases) earlier[{d.Folder, d.Dictionary}] = &d;

  std::vector<std::string> problems;
  std::vector<TFoundDictionary> found = WalkTree(tree, out, problems);
  for (const std::string& p : problems) {
    if (options.WalkProblem) options.WalkProblem(p);
    m.WalkProblems.push_back(p);
  }
  std::vector<TJob> jobs;
  for (const TFoundDictionary& f : found) {
    TJob job;
    job.Found = f;
    jobs.push_back(job);
  }
  // Named before the shard is taken, so that every shard names a folder's databases alike.
  NameOutputs(jobs, tree, options.CodePage);
  // Every shard walks the whole tree and keeps only the jobs whose hash picks its index.
  if (options.ShardCount > 0) {
    std::vector<TJob> mine;
    for (const TJob& job : jobs)
      if (ShardOf(job.Found.Folder, job.Found.Dictionary, options.ShardCount) == options.ShardIndex)
        mine.push_back(job);
    jobs.swap(mine);
  }
  for (TJob& job : jobs) {
    const auto it = earlier.find({job.Found.Folder, job.Found.Dictionary});
    if (it != earlier.end()) job.Previous = it->second;
  }

  std::vector<TRescueDatabase> done(jobs.size());
  std::vector<bool> finished(jobs.size(), false);
  std::atomic<size_t> next{0};
  std::mutex lock;
  size_t count = 0;
  // The default is the hardware's thread count, which may be reported as 0. The count is then held
  // between 1 and the number of jobs.
  int jobsAtOnce = options.Jobs > 0 ? options.Jobs : static_cast<int>(std::thread::hardware_concurrency());
  if (jobsAtOnce < 1) jobsAtOnce = 1;
  if (static_cast<size_t>(jobsAtOnce) > jobs.size()) jobsAtOnce = static_cast<int>(std::max<size_t>(1, jobs.size()));
  // The atomic counter hands each job index to exactly one worker, and cancellation is checked
  // before each job. Results go into `done` under the lock. An interrupted result is dropped and
  // left unfinished, so the next run does it again.
  auto work = [&]() {
    TDatabaseRescue rescue(options, tree, out);
    for (;;) {
      if (options.CancelRequested && options.CancelRequested()) return;
      const size_t i = next++;
      if (i >= jobs.size()) return;
      TRescueDatabase d;
      try {
        d = rescue.Run(jobs[i]);
      } catch (const std::exception& e) {
        d.Folder = jobs[i].Found.Folder;
        d.Dictionary = jobs[i].Found.Dictionary;
        d.Output = jobs[i].Output;
        d.Status = "failed";
        d.Error = ProblemText(e);
      }
      std::lock_guard<std::mutex> hold(lock);
      if (d.Status == "interrupted") continue;  // not done: the next run does it
      done[i] = std::move(d);
      finished[i] = true;
      ++count;
      if (options.DatabaseDone) options.DatabaseDone(done[i], count, jobs.size());
    }
  };
  std::vector<std::thread> threads;
  // The calling thread is one of the workers, so only jobsAtOnce - 1 threads are started.
  for (int t = 1; t < jobsAtOnce; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  // A job left unfinished marks the whole manifest interrupted and is not listed in it.
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!finished[i]) {
      m.Interrupted = true;
      continue;
    }
    if (done[i].Reused) ++result.Reused;
    m.Databases.push_back(std::move(done[i]));
  }
  SortDatabases(m.Databases);
  m.Finished = IsoTime(plat::UtcNow());

  // The report first, the manifest last: a manifest in place says the run ended.
  try {
    // The report is skipped for a shard; MergeRescue writes one for all shards.
    if (options.ShardCount == 0) WriteWhole(out + kReportName, RescueReportHtml(m));
    result.ManifestFile = out + manifestName;
    WriteWhole(result.ManifestFile, ManifestJson(m));
  } catch (const std::exception& e) {
    return bad(ProblemText(e));
  }
  return result;
}

// Merges every manifest-I-of-N.json of the folder. Each file's name must match the index and count
// inside it, and all must share one count and tree. Every index from 1 to the count must appear:
// with count 3 and shards 1 and 3 found, the problem names "shard 2 of 3".
bool MergeRescue(const std::string& outFolder, TRescueManifest& merged, std::string& problem) {
  const std::string out = AbsoluteFolder(outFolder);
  if (!plat::IsFolder(out)) {
    problem = "the folder " + out + " does not exist";
    return false;
  }
  std::vector<std::string> names = plat::ListFolder(out, "manifest-*-of-*.json");
  // Sorting makes the first file read, whose program and version are taken, the same on every
  // merge.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    problem = "the folder " + out + " holds no shard manifest (manifest-I-of-N.json)";
    return false;
  }
  merged = TRescueManifest();
  std::set<int> seen;
  int count = 0;
  for (const std::string& name : names) {
    std::string text, why;
    TRescueManifest shard;
    if (!ReadText(out + name, text) || !ParseManifest(text, shard, why)) {
      problem = "the shard manifest " + out + name + " cannot be read" + (why.empty() ? "" : ": " + why);
      return false;
    }
    if (shard.ShardCount <= 0 || name != ShardManifestName(shard.ShardIndex, shard.ShardCount)) {
      problem = "the shard manifest " + out + name + " does not say which shard it is";
      return false;
    }
    if (count == 0) {
      count = shard.ShardCount;
      merged.Program = shard.Program;
      merged.Version = shard.Version;
      merged.Tree = shard.Tree;
      merged.Started = shard.Started;
      merged.Finished = shard.Finished;
    } else if (shard.ShardCount != count || shard.Tree != merged.Tree) {
      problem = "the shard manifests of " + out + " are of different runs (their trees or shard counts differ)";
      return false;
    }
    seen.insert(shard.ShardIndex);
    // Both times have fixed-width ISO form, so string order is time order.
    merged.Started = std::min(merged.Started, shard.Started);
    merged.Finished = std::max(merged.Finished, shard.Finished);
    merged.Interrupted = merged.Interrupted || shard.Interrupted;
    // Every shard walks the whole tree and reports the same walk problems, so each is kept once.
    for (const std::string& p : shard.WalkProblems)
      if (std::find(merged.WalkProblems.begin(), merged.WalkProblems.end(), p) == merged.WalkProblems.end())
        merged.WalkProblems.push_back(p);
    for (TRescueDatabase& d : shard.Databases) merged.Databases.push_back(std::move(d));
  }
  std::string missing;
  for (int i = 1; i <= count; ++i)
    if (!seen.count(i)) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  if (!missing.empty()) {
    problem = "the shard manifests of " + out + " lack shard " + missing + " of " + std::to_string(count);
    return false;
  }
  SortDatabases(merged.Databases);
  try {
    WriteWhole(out + kReportName, RescueReportHtml(merged));
    WriteWhole(out + kManifestName, ManifestJson(merged));
  } catch (const std::exception& e) {
    problem = ProblemText(e);
    return false;
  }
  return true;
}
