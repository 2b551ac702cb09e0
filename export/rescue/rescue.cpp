// The rescue of an archive: the walk, one database after another (several at
// a time), then the report and the manifest.
#include "export/rescue/rescue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "export/rescue/rescuedatabase.h"
#include "export/rescue/rescuefiles.h"

#ifndef VELDRUNE_VERSION
#define VELDRUNE_VERSION "unknown"
#endif

namespace {

constexpr char kManifestName[] = "manifest.json";
constexpr char kReportName[] = "report.html";
// The folder of the records of finished databases, in the output folder.
constexpr char kRecordFolder[] = ".rescue";

// The file of the record of a database: a hash of its folder and dictionary.
std::string RecordName(const std::string& folder, const std::string& dictionary) {
  const uint64_t hash = FolderHash(folder, dictionary);
  char name[40];
  std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(hash));
  return name;
}

// The records of databases finished by earlier runs of the rescue of `tree`.
std::vector<TRescueDatabase> ReadRecords(const std::string& folder, const std::string& tree) {
  std::vector<TRescueDatabase> records;
  if (!plat::IsFolder(folder)) return records;
  plat::RemoveLeftoverTemporaries(folder);
  std::vector<std::string> names = plat::ListFolder(folder, "*.json");
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string text, recordTree, problem;
    TRescueDatabase d;
    if (ReadText(folder + name, text) && ParseDatabaseRecord(text, recordTree, d, problem) && recordTree == tree &&
        name == RecordName(d.Folder, d.Dictionary))
      records.push_back(std::move(d));
  }
  return records;
}

}  // namespace

TRescueResult RunRescue(const TRescueOptions& options) {
  TRescueResult result;
  TRescueManifest& m = result.Manifest;
  m.Version = VELDRUNE_VERSION;
  m.Started = IsoTime(plat::UtcNow());
  m.ShardIndex = options.ShardIndex;
  m.ShardCount = options.ShardCount;
  auto bad = [&result](const std::string& why) {
    result.State = TRescueResult::TState::BadInput;
    result.Problem = why;
    return result;
  };
  if (!plat::IsFolder(options.Tree)) return bad("the folder " + options.Tree + " does not exist");
  const std::string tree = AbsoluteFolder(options.Tree);
  const std::string out = AbsoluteFolder(options.Out);
  if (!plat::IsFolder(out) && !plat::ForceFolders(out)) return bad("the output folder " + out + " cannot be created");
  if (SameFolder(tree, out)) return bad("the output folder cannot be the tree itself");
  std::string treeText = tree;
  if (treeText.size() > 1 && (treeText.back() == '/' || treeText.back() == '\\')) treeText.pop_back();
  m.Tree = treeText;

  // An earlier run's manifest: its databases are reused where nothing changed.
  const std::string manifestName =
      options.ShardCount > 0 ? ShardManifestName(options.ShardIndex, options.ShardCount) : kManifestName;
  TRescueManifest previous;
  {
    std::string text, problem;
    if (!(plat::FileExists(out + manifestName) && ReadText(out + manifestName, text) &&
          ParseManifest(text, previous, problem) && previous.Tree == m.Tree))
      previous = TRescueManifest();
  }
  std::map<std::pair<std::string, std::string>, const TRescueDatabase*> earlier;
  for (const TRescueDatabase& d : previous.Databases) earlier[{d.Folder, d.Dictionary}] = &d;
  // Each database's record, written as it ended: newer than any manifest, and
  // there even when a run was killed before its manifest.
  const std::string recordFolder = out + kRecordFolder + "/";
  const std::vector<TRescueDatabase> records = ReadRecords(recordFolder, m.Tree);
  for (const TRescueDatabase& d : records) earlier[{d.Folder, d.Dictionary}] = &d;
  plat::RemoveLeftoverTemporaries(out);

  std::vector<std::string> problems;
  std::vector<TFoundDictionary> found = WalkTree(tree, out, problems, options.CancelRequested);
  for (const std::string& p : problems) {
    if (options.WalkProblem) options.WalkProblem(p);
    m.WalkProblems.push_back(p);
  }
  // Stopped before any database: nothing is written, an earlier manifest stays.
  auto stoppedEarly = [&options, &result]() {
    if (!(options.CancelRequested && options.CancelRequested())) return false;
    result.Manifest.Interrupted = true;
    return true;
  };
  if (stoppedEarly()) return result;
  // A tree without a single dictionary is most likely not the archive meant
  // (a share that failed to mount, a mistyped folder): no success. Judged on
  // the whole tree, so that a shard that falls empty is no failure.
  if (found.empty()) {
    result.State = TRescueResult::TState::NothingFound;
    result.Problem = "no DataEase database (a data dictionary rdrr?aaa.dbm) was found under " + m.Tree;
    return result;
  }
  std::vector<TRescueJob> jobs;
  for (const TFoundDictionary& f : found) {
    TRescueJob job;
    job.Found = f;
    jobs.push_back(job);
  }
  // Named before the shard is taken, so that every shard names a folder's databases alike.
  NameOutputs(jobs, tree, options.CodePage, options.CancelRequested);
  if (stoppedEarly()) return result;
  if (options.ShardCount > 0) {
    std::vector<TRescueJob> mine;
    for (const TRescueJob& job : jobs)
      if (ShardOf(job.Found.Folder, job.Found.Dictionary, options.ShardCount) == options.ShardIndex)
        mine.push_back(job);
    jobs.swap(mine);
  }
  // Databases of earlier runs that the tree no longer holds (of this shard):
  // listed, their outputs left as they are.
  {
    std::set<std::pair<std::string, std::string>> now;
    for (const TFoundDictionary& f : found) now.insert({f.Folder, f.Dictionary});
    for (const auto& [key, d] : earlier) {
      if (now.count(key)) continue;
      if (options.ShardCount > 0 && ShardOf(key.first, key.second, options.ShardCount) != options.ShardIndex) continue;
      m.Gone.push_back({d->Folder, d->Dictionary, d->Output});
    }
  }
  std::vector<const TRescueDatabase*> previousOf(jobs.size(), nullptr);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto it = earlier.find({jobs[i].Found.Folder, jobs[i].Found.Dictionary});
    if (it != earlier.end()) previousOf[i] = it->second;
  }
  TDatabaseRescueSettings settings;
  settings.Tree = tree;
  settings.Out = out;
  settings.CodePage = options.CodePage;
  settings.CancelRequested = options.CancelRequested;

  std::vector<TRescueDatabase> done(jobs.size());
  std::vector<bool> finished(jobs.size(), false);
  std::atomic<size_t> next{0};
  std::mutex lock;
  size_t count = 0;
  int jobsAtOnce = options.Jobs > 0 ? options.Jobs : plat::UsableProcessors();
  if (jobsAtOnce < 1) jobsAtOnce = 1;
  if (static_cast<size_t>(jobsAtOnce) > jobs.size()) jobsAtOnce = static_cast<int>(std::max<size_t>(1, jobs.size()));
  auto work = [&]() {
    for (;;) {
      if (options.CancelRequested && options.CancelRequested()) return;
      const size_t i = next++;
      if (i >= jobs.size()) return;
      TRescueDatabase d;
      try {
        d = RescueDatabase(jobs[i], previousOf[i], settings);
      } catch (const std::exception& e) {
        d.Folder = jobs[i].Found.Folder;
        d.Dictionary = jobs[i].Found.Dictionary;
        d.Output = jobs[i].Output;
        d.Status = "failed";
        d.Error = ProblemText(e);
      }
      if (d.Status == "interrupted") continue;  // not done: the next run does it
      // Recorded whole before it counts as done, so that a run killed from
      // here on finds it.
      if (!d.Reused) {
        try {
          if (!plat::IsFolder(recordFolder)) plat::ForceFolders(recordFolder);
          WriteWhole(recordFolder + RecordName(d.Folder, d.Dictionary), DatabaseRecordJson(m.Tree, d));
        } catch (const std::exception& e) {
          d.Problems.push_back("its record was not written: " + ProblemText(e));
          d.WriteFailures.push_back(ProblemText(e));
          if (d.Status == "complete") d.Status = "incomplete";
        }
      }
      std::lock_guard<std::mutex> hold(lock);
      for (const std::string& failure : d.WriteFailures)
        result.WriteFailures.push_back(Joined(d.Folder, d.Dictionary) + ": " + failure);
      done[i] = std::move(d);
      finished[i] = true;
      ++count;
      if (options.DatabaseDone) options.DatabaseDone(done[i], count, jobs.size());
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < jobsAtOnce; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  m.Planned = static_cast<long long>(jobs.size());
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
    if (options.ShardCount == 0) WriteWhole(out + kReportName, RescueReportHtml(m));
    result.ManifestFile = out + manifestName;
    WriteWhole(result.ManifestFile, ManifestJson(m));
  } catch (const std::exception& e) {
    result.State = TRescueResult::TState::NotWritten;
    result.Problem = ProblemText(e);
    result.ManifestFile.clear();
  }
  return result;
}

