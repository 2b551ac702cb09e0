// The check of a rescued output folder against its manifest.
#include "export/rescue/rescueverify.h"

#include <algorithm>
#include <set>

#include "common/genutils.h"
#include "common/platform.h"
#include "export/rescue/rescuefiles.h"
#include "export/rescue/rescuemanifest.h"

namespace {

// Counts the entry as checked even when its file turns out to be missing, so Checked is the number
// of manifest entries visited. Whether a present file still agrees is left to Unchanged, given
// this one entry alone, with utf8Path passed on as given.
void Compare(const std::string& base, const std::string& prefix, const TRescueFile& f, TRescueVerification& r,
             bool utf8Path) {
  ++r.Checked;
  const std::string path = Under(base, f.File);
  // Existence is tested first, so a missing file lands only in Missing and is never also listed as
  // Changed.
  if (!plat::FileExists(path)) {
    r.Missing.push_back(prefix + f.File);
    return;
  }
  if (!Unchanged(base, {f}, utf8Path)) r.Changed.push_back(prefix + f.File);
}

}  // namespace

bool VerifyRescue(const std::string& outFolder, TRescueVerification& r, std::string& problem) {
  // Reset first, so a result object used for an earlier check carries none of its lists into this
  // one.
  r = TRescueVerification();
  const std::string out = AbsoluteFolder(outFolder);
  std::string text, why;
  TRescueManifest m;
  // Only ParseManifest fills `why`. A missing or unreadable manifest.json therefore gets the
  // message without a reason after it.
  if (!plat::FileExists(out + "manifest.json") || !ReadText(out + "manifest.json", text) ||
      !ParseManifest(text, m, why)) {
    problem = "the folder " + out + " holds no readable manifest.json" + (why.empty() ? "" : ": " + why);
    return false;
  }
  // Inputs are checked under the tree the manifest names and reported with the "tree: " prefix.
  // Outputs are checked under the output folder. Only outputs go into `known`, since only they lie
  // in the folder listed below.
  const std::string tree = AddBackslash(m.Tree);
  // The run's own two files are known from the start, so they are never reported as Extra.
  std::set<std::string> known = {"manifest.json", "report.html"};
  for (const TRescueDatabase& d : m.Databases) {
    for (const TRescueFile& f : d.Inputs) Compare(tree, "tree: ", f, r, false);
    for (const TRescueFile& f : d.Outputs) {
      Compare(out, "", f, r, true);
      known.insert(f.File);
    }
    for (const TRescueForm& form : d.Forms) {
      for (const TRescueFile& f : form.Outputs) {
        Compare(out, "", f, r, true);
        known.insert(f.File);
      }
    }
  }
  for (const TRescueManifest::TGone& g : m.Gone) known.insert(g.Output + "/");
  std::vector<std::string> files;
  // The listed names are matched exactly against the manifest's File entries, so both must be
  // spelled relative to the output folder in the same form.
  ListFiles(out, "", files, 0);
  for (const std::string& f : files) {
    if (known.count(f)) continue;
    // The run's own: the records of finished databases, shard manifests, and
    // the outputs of databases the manifest lists as gone from the tree.
    if (f.rfind(".rescue/", 0) == 0 || plat::MatchesPattern(f, "manifest-*-of-*.json")) continue;
    bool gone = false;
    for (const TRescueManifest::TGone& g : m.Gone)
      if (f.rfind(g.Output + "/", 0) == 0) gone = true;
    if (!gone) r.Extra.push_back(f);
  }
  // Sorted, so the lists do not depend on the order of the manifest or of the folder listing.
  std::sort(r.Changed.begin(), r.Changed.end());
  std::sort(r.Missing.begin(), r.Missing.end());
  std::sort(r.Extra.begin(), r.Extra.end());
  return true;
}
