// The merge of a sharded rescue's manifests into one.
#include "export/rescue/rescuemerge.h"

#include <algorithm>
#include <exception>
#include <set>

#include "common/errors.h"
#include "common/platform.h"
#include "export/rescue/rescuefiles.h"
#include "export/rescue/rescuereport.h"

namespace {

// These names are resolved inside the output folder, beside the shard manifests.
constexpr char kManifestName[] = "manifest.json";
constexpr char kReportName[] = "report.html";

}  // namespace

std::string ShardManifestName(int index, int count) {
  // For example, (2, 5) gives "manifest-2-of-5.json".
  return "manifest-" + std::to_string(index) + "-of-" + std::to_string(count) + ".json";
}

bool MergeRescue(const std::string& outFolder, TRescueManifest& merged, std::string& problem) {
  const std::string out = AbsoluteFolder(outFolder);
  if (!plat::IsFolder(out)) {
    problem = "the folder " + out + " does not exist";
    return false;
  }
  std::vector<std::string> names = plat::ListFolder(out, "manifest-*-of-*.json");
  // Names are sorted as text, so "manifest-10-of-12.json" comes before "manifest-2-of-12.json".
  // The first name read supplies program, version and tree.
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
    // The name must match the index and count the manifest holds. A copy saved under another
    // shard's name is therefore refused.
    if (shard.ShardCount <= 0 || name != ShardManifestName(shard.ShardIndex, shard.ShardCount)) {
      problem = "the shard manifest " + out + name + " does not say which shard it is";
      return false;
    }
    // The first shard fixes the count and the tree, and every later shard must match both.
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
    // IsoTime's fixed-width text sorts in time order. min and max therefore keep the earliest
    // start and the latest finish.
    merged.Started = std::min(merged.Started, shard.Started);
    merged.Finished = std::max(merged.Finished, shard.Finished);
    merged.Interrupted = merged.Interrupted || shard.Interrupted;
    // An interrupted shard adds the databases it planned, and a finished shard adds those it did.
    // Shard 1 finished with 3 and shard 2 interrupted with 4 planned give 7.
    merged.Planned += shard.Interrupted ? shard.Planned : static_cast<long long>(shard.Databases.size());
    // Walk problems with the same text are kept once. Gone entries and databases are appended as
    // they come.
    for (const std::string& p : shard.WalkProblems)
      if (std::find(merged.WalkProblems.begin(), merged.WalkProblems.end(), p) == merged.WalkProblems.end())
        merged.WalkProblems.push_back(p);
    for (const TRescueManifest::TGone& g : shard.Gone) merged.Gone.push_back(g);
    for (TRescueDatabase& d : shard.Databases) merged.Databases.push_back(std::move(d));
  }
  std::string missing;
  // With a count of 3 and shards 1 and 3 seen, `missing` is "2".
  for (int i = 1; i <= count; ++i)
    if (!seen.count(i)) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  if (!missing.empty()) {
    problem = "the shard manifests of " + out + " lack shard " + missing + " of " + std::to_string(count);
    return false;
  }
  // Sorting after the merge makes the order of databases independent of which shard held them.
  SortDatabases(merged.Databases);
  try {
    // The report is written first. If writing manifest.json then fails, the new report stays and
    // the merge still returns false.
    WriteWhole(out + kReportName, RescueReportHtml(merged));
    WriteWhole(out + kManifestName, ManifestJson(merged));
  } catch (const std::exception& e) {
    problem = ProblemText(e);
    return false;
  }
  return true;
}
