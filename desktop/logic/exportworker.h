// Runs an export job on a worker thread for a window, whatever its toolkit:
// the latest progress report (at most one notice waiting at a time, the
// latest report wins) and a notice at the end. No thread outlives the worker.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/logic/exportjob.h"

class TExportWorker {
 public:
  // Both are called on the worker thread: `progressed` when a report arrives
  // and no earlier notice waits (Progress takes it), `ended` once, last.
  TExportWorker(std::function<void()> progressed, std::function<void()> ended);
  // Cancels a running export and waits for it to stop after its block.
  ~TExportWorker() { Stop(); }
  TExportWorker(const TExportWorker&) = delete;
  TExportWorker& operator=(const TExportWorker&) = delete;

  // Starts `job` on the worker thread; false when an export runs already.
  bool Start(TExportJob job);
  // Asks the running export to stop after its current block.
  void Cancel() { cancel_ = true; }
  // Cancels a running export and waits for its thread, without collecting it.
  void Stop();
  // True from Start until Finish.
  bool Running() const { return thread_.joinable(); }
  bool CancelRequested() const { return cancel_.load(); }
  // The latest progress report; a new report gives a new notice after this.
  TExportProgress Progress() const;
  // Waits for the thread to end (at once after `ended`) and hands over the
  // job and what became of its forms. Only while Running.
  std::pair<TExportJob, std::vector<TFormOutcome>> Finish();

  // Test seam: called on the worker thread after each report was passed on.
  std::function<void(const TExportProgress&)> WorkerProgress;

 private:
  void Report(const TExportProgress& progress);

  std::function<void()> progressed_;
  std::function<void()> ended_;
  std::optional<TExportJob> job_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::vector<TFormOutcome> outcomes_;  // written by the thread before it ends
  mutable std::mutex progressMutex_;
  TExportProgress progress_;
  mutable std::atomic<bool> progressPending_{false};
};
