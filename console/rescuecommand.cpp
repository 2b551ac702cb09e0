// The rescue of an archive from the console: a progress line and one summary
// line per database for a person at a terminal, errors always, and the exit
// status. Ctrl+C (or a kill that can be caught) stops the run between forms:
// what was finished is kept and the next run goes on from there.
#include "console/rescuecommand.h"

#include <atomic>
#include <csignal>
#include <string>

#include "common/platform.h"
#include "console/exitstatus.h"
#include "export/rescue/rescue.h"
#include "export/rescue/rescuefiles.h"

namespace {

// The rescue's own exit statuses beside those of every command (0, 1, 2).
constexpr int kExitNothingFound = 3;  // the tree holds no database at all
constexpr int kExitNotWritten = 4;    // an output could not be written (a full disk, a refused file)

std::atomic<bool> stopAsked{false};

extern "C" void AskStop(int) { stopAsked = true; }

// Catches Ctrl+C and a polite kill while it lives.
class TStopSignals {
 public:
  TStopSignals() {
    stopAsked = false;
    interrupt_ = std::signal(SIGINT, AskStop);
    terminate_ = std::signal(SIGTERM, AskStop);
  }
  ~TStopSignals() {
    std::signal(SIGINT, interrupt_ == SIG_ERR ? SIG_DFL : interrupt_);
    std::signal(SIGTERM, terminate_ == SIG_ERR ? SIG_DFL : terminate_);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  void (*interrupt_)(int) = SIG_DFL;
  void (*terminate_)(int) = SIG_DFL;
};

std::string SummaryLine(const TRescueDatabase& d) {
  std::string where = (d.Folder.empty() ? std::string(".") : d.Folder) + "/" + d.Dictionary;
  std::string line = d.Status + ": " + where + " (" + (d.Name.empty() ? std::string("?") : d.Name) + ")";
  if (d.Status == "failed") return line + ": " + d.Error;
  long long exported = 0;
  for (const TRescueForm& f : d.Forms)
    if (f.Status == "exported") ++exported;
  line += ": " + std::to_string(exported) + " of " + std::to_string(d.Forms.size()) + " forms, " +
          std::to_string(d.Records()) + " records";
  if (d.Reused) line += ", unchanged since the last run: reused";
  if (d.Status != "incomplete") return line;
  // The first reason, so that the line says why.
  if (!d.Problems.empty()) return line + "; " + d.Problems.front();
  for (const TRescueForm& f : d.Forms) {
    if (f.Status != "exported" && !f.SystemForm) return line + "; form " + f.Name + ": " + f.Reason;
    if (f.HasWarnings()) return line + "; form " + f.Name + " has warnings";
  }
  return line;
}

// The folder of the rescue's outputs: OUT, or a bag's OUT/data.
std::string RescueFolder(const TCommandLine& line) {
  const std::string out = AbsoluteFolder(line.Operands.back());
  return line.Bag ? out + kBagPayload + "/" : out;
}

// A bag's outputs lie under OUT/data, a plain rescue's at OUT's top: the two
// never mix in one OUT. False, with the reason on `err`, when they would.
bool BagMatches(const TCommandLine& line, std::ostream& err) {
  const std::string out = AbsoluteFolder(line.Operands.back());
  auto holdsRescue = [](const std::string& folder) {
    return plat::FileExists(folder + "manifest.json") || plat::IsFolder(folder + ".rescue") ||
           !plat::ListFolder(folder, "manifest-*-of-*.json").empty();
  };
  if (line.Bag && !IsBag(out) && holdsRescue(out)) {
    err << "Error: " << out << " holds a rescue that is not a BagIt bag: run it without --bag\n";
    return false;
  }
  if (!line.Bag && (IsBag(out) || holdsRescue(out + kBagPayload + "/"))) {
    err << "Error: " << out << " is a BagIt bag (its outputs in " << kBagPayload << "/): run it with --bag\n";
    return false;
  }
  return true;
}

// Makes OUT a bag when the rescue or merge is whole; true when written.
bool WriteBagOf(const TCommandLine& line, const std::string& tree, std::ostream& err) {
  std::string problem;
  if (WriteBag(line.Operands.back(), tree, problem)) return true;
  err << "Error: not written: " << problem << '\n';
  return false;
}

int Merge(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  TRescueManifest merged;
  std::string problem;
  if (!BagMatches(line, err)) return kExitIncomplete;
  if (!MergeRescue(RescueFolder(line), merged, problem)) {
    err << "Error: " << problem << '\n';
    return kExitIncomplete;
  }
  if (line.Bag && !WriteBagOf(line, merged.Tree, err)) return kExitNotWritten;
  if (plat::OutputIsTerminal(false)) {
    const TRescueTotals t = merged.Totals();
    out << "Merged " << t.Databases << " databases: " << t.Complete << " complete, " << t.Incomplete
        << " incomplete, " << t.Failed << " failed, " << t.Records << " records\n";
  }
  return RescueExitStatus(merged);
}

// Every changed, missing and extra file on standard output, one a line, then
// one line of totals; 0 only when everything agrees.
int Verify(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  TRescueVerification v;
  std::string problem;
  const bool bag = IsBag(line.Operands[0]);
  const std::string folder = AbsoluteFolder(line.Operands[0]) + (bag ? std::string(kBagPayload) + "/" : "");
  if (!VerifyRescue(folder, v, problem)) {
    err << "Error: " << problem << '\n';
    return kExitIncomplete;
  }
  // A bag: its own manifests too, paths relative to the bag.
  if (bag) VerifyBag(line.Operands[0], v);
  for (const std::string& p : v.BagProblems) out << "bag: " << p << '\n';
  for (const std::string& f : v.Changed) out << "changed: " << f << '\n';
  for (const std::string& f : v.Missing) out << "missing: " << f << '\n';
  for (const std::string& f : v.Extra) out << "extra: " << f << '\n';
  out << v.Checked << " files checked: " << v.Changed.size() << " changed, " << v.Missing.size() << " missing, "
      << v.Extra.size() << " extra" << (v.Agrees() ? ": everything agrees with the manifest" : "") << '\n';
  return v.Agrees() ? kExitDone : kExitError;
}

}  // namespace

int RunRescueCommand(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Command == "--rescue-merge") return Merge(line, out, err);
  if (line.Command == "--verify") return Verify(line, out, err);
  if (line.Bag && SameFolder(line.Operands[0], line.Operands[1])) {
    err << "Error: the output folder cannot be the tree itself\n";
    return kExitIncomplete;
  }
  if (!BagMatches(line, err)) return kExitIncomplete;
  const bool progress = plat::OutputIsTerminal(true);
  const bool summary = plat::OutputIsTerminal(false);
  TStopSignals signals;

  TRescueOptions options;
  options.Tree = line.Operands[0];
  options.Out = line.Bag ? RescueFolder(line) : line.Operands[1];
  options.Jobs = line.Jobs;
  options.ShardIndex = line.ShardIndex;
  options.ShardCount = line.ShardCount;
  options.CodePage = line.CodePage;
  options.CancelRequested = [] { return stopAsked.load(); };
  long long records = 0;
  size_t shown = 0;
  auto clearProgress = [&]() {
    if (shown > 0) err << '\r' << std::string(shown, ' ') << '\r';
    shown = 0;
  };
  options.WalkProblem = [&](const std::string& problem) {
    clearProgress();
    err << "Error: " << problem << '\n';
  };
  options.DatabaseDone = [&](const TRescueDatabase& d, size_t done, size_t total) {
    records += d.Records();
    clearProgress();
    // An output changed by hand (or by another program) is never replaced silently.
    for (const std::string& file : d.ReplacedOutputs)
      err << "Warning: " << file << " had changed since the run that wrote it: written again\n";
    if (summary) out << SummaryLine(d) << '\n' << std::flush;
    if (!summary && (d.Status == "failed")) err << "Error: " << SummaryLine(d) << '\n';
    if (progress) {
      const std::string text = "Rescue: " + std::to_string(done) + " of " + std::to_string(total) + " databases, " +
                               std::to_string(records) + " records";
      err << text << std::flush;
      shown = text.size();
    }
  };

  const TRescueResult result = RunRescue(options);
  clearProgress();
  switch (result.State) {
    case TRescueResult::TState::BadInput:
      err << "Error: " << result.Problem << '\n';
      return kExitIncomplete;
    case TRescueResult::TState::NothingFound:
      err << "Error: " << result.Problem << '\n';
      return kExitNothingFound;
    case TRescueResult::TState::NotWritten:
    case TRescueResult::TState::Done: break;
  }
  const TRescueManifest& m = result.Manifest;
  for (const std::string& failure : result.WriteFailures) err << "Error: not written: " << failure << '\n';
  if (result.State == TRescueResult::TState::NotWritten) err << "Error: not written: " << result.Problem << '\n';
  for (const TRescueManifest::TGone& g : m.Gone)
    err << "Warning: " << (g.Folder.empty() ? std::string(".") : g.Folder) << "/" << g.Dictionary
        << " is no longer in the tree: its outputs in " << g.Output << " are kept, outside the manifest\n";
  if (m.Interrupted) err << "The rescue was stopped: run it again to go on; what was finished is kept.\n";
  // One line of totals, on standard output at a terminal, else on standard
  // error, so that a batch job's log always ends with it.
  const TRescueTotals t = m.Totals();
  std::ostream& totals = summary ? out : err;
  totals << t.Databases << " databases: " << t.Complete << " complete, " << t.Incomplete << " incomplete, "
         << t.Failed << " failed (" << result.Reused << " reused), " << t.Forms << " forms, " << t.Records
         << " records. Manifest: " << (result.ManifestFile.empty() ? std::string("not written") : result.ManifestFile)
         << '\n';
  if (result.State == TRescueResult::TState::NotWritten || !result.WriteFailures.empty()) return kExitNotWritten;
  // A bag is made of a whole run only: a shard's waits for the merge.
  if (line.Bag && !m.Interrupted && line.ShardCount == 0 && !WriteBagOf(line, m.Tree, err)) return kExitNotWritten;
  return RescueExitStatus(m);
}
