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
#include "export/rescue.h"

namespace {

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
  return line;
}

int Merge(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  TRescueManifest merged;
  std::string problem;
  if (!MergeRescue(line.Operands[0], merged, problem)) {
    err << "Error: " << problem << '\n';
    return kExitIncomplete;
  }
  if (plat::OutputIsTerminal(false)) {
    const TRescueTotals t = merged.Totals();
    out << "Merged " << t.Databases << " databases: " << t.Complete << " complete, " << t.Incomplete
        << " incomplete, " << t.Failed << " failed, " << t.Records << " records\n";
  }
  return RescueExitStatus(merged);
}

}  // namespace

int RunRescueCommand(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Command == "--rescue-merge") return Merge(line, out, err);
  const bool progress = plat::OutputIsTerminal(true);
  const bool summary = plat::OutputIsTerminal(false);
  TStopSignals signals;

  TRescueOptions options;
  options.Tree = line.Operands[0];
  options.Out = line.Operands[1];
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
  if (result.State == TRescueResult::TState::BadInput) {
    err << "Error: " << result.Problem << '\n';
    return kExitIncomplete;
  }
  const TRescueManifest& m = result.Manifest;
  if (m.Interrupted) err << "The rescue was stopped: run it again to go on; what was finished is kept.\n";
  if (summary) {
    const TRescueTotals t = m.Totals();
    out << t.Databases << " databases: " << t.Complete << " complete, " << t.Incomplete << " incomplete, "
        << t.Failed << " failed (" << result.Reused << " reused), " << t.Forms << " forms, " << t.Records
        << " records. Manifest: " << result.ManifestFile << '\n';
  }
  return RescueExitStatus(m);
}
