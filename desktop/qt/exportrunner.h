// Runs an export job on a worker thread and tells the window's thread how it
// goes: a progress signal (at most one waiting at a time, the latest report
// wins) and an end signal. No thread outlives the runner.
#pragma once

#include <QObject>
#include <functional>
#include <utility>
#include <vector>

#include "desktop/logic/exportworker.h"

class TExportRunner : public QObject {
  Q_OBJECT

 public:
  explicit TExportRunner(QObject* parent = nullptr);
  // Cancels a running export and waits for it to stop after its block.
  ~TExportRunner() override;

  // Starts `job` on a worker thread; false when an export runs already.
  bool Start(TExportJob job);
  // Asks the running export to stop after its current block.
  void Cancel() { worker_.Cancel(); }
  // True from Start until Finish.
  bool Running() const { return worker_.Running(); }
  bool CancelRequested() const { return worker_.CancelRequested(); }
  // The latest progress report.
  TExportProgress Progress() const { return worker_.Progress(); }
  // Waits for the worker to end (at once after Ended) and hands over the job
  // and what became of its forms. Only while Running.
  std::pair<TExportJob, std::vector<TFormOutcome>> Finish() { return worker_.Finish(); }

  // Test seam: called on the worker thread after each report was passed on.
  std::function<void(const TExportProgress&)> WorkerProgress;

 signals:
  // A new progress report is there (queued to the window's thread).
  void Progressed();
  // The worker has ended; Finish collects its outcomes.
  void Ended();

 private:
  TExportWorker worker_;
};
