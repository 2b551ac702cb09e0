// Runs an export job on a worker thread and tells the window's thread how it
// goes: a progress signal (at most one waiting at a time, the latest report
// wins) and an end signal. No thread outlives the runner.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/exportjob.h"

class TExportRunner : public QObject {
  Q_OBJECT

 public:
  explicit TExportRunner(QObject* parent = nullptr);
  // Cancels a running export and waits for it to stop after its block.
  ~TExportRunner() override;

  // Starts `job` on a worker thread; false when an export runs already.
  bool Start(TExportJob job);
  // Asks the running export to stop after its current block.
  void Cancel() { cancel_ = true; }
  // True from Start until Finish.
  bool Running() const { return worker_.joinable(); }
  bool CancelRequested() const { return cancel_.load(); }
  // The latest progress report.
  TExportProgress Progress() const;
  // Waits for the worker to end (at once after Ended) and hands over the job
  // and what became of its forms. Only while Running.
  std::pair<TExportJob, std::vector<TFormOutcome>> Finish();

  // Test seam: called on the worker thread after each report was passed on.
  std::function<void(const TExportProgress&)> WorkerProgress;

 signals:
  // A new progress report is there (queued to the window's thread).
  void Progressed();
  // The worker has ended; Finish collects its outcomes.
  void Ended();

 private:
  void Report(const TExportProgress& progress);

  std::optional<TExportJob> job_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::vector<TFormOutcome> outcomes_;  // written by the worker before it ends
  mutable std::mutex progressMutex_;
  TExportProgress progress_;
  mutable std::atomic<bool> progressPending_{false};
};
