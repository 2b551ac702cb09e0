// The worker thread of an export.
#include "desktop/exportrunner.h"

TExportRunner::TExportRunner(QObject* parent) : QObject(parent) {}

TExportRunner::~TExportRunner() {
  // Joinable from Start until Finish. Setting the cancel flag makes Run stop after its block, and
  // the join keeps the worker, which captures `this`, from outliving the runner.
  if (worker_.joinable()) {
    cancel_ = true;
    worker_.join();
  }
}

bool TExportRunner::Start(TExportJob job) {
  // A worker that has ended but has not been collected by Finish still counts as running, so it
  // blocks a new start.
  if (worker_.joinable()) return false;
  job_.emplace(std::move(job));
  cancel_ = false;
  outcomes_.clear();
  progress_ = TExportProgress();
  worker_ = std::thread([this] {
    std::vector<TFormOutcome> outcomes;
    try {
      outcomes = job_->Run([this](const TExportProgress& p) { Report(p); }, cancel_);
    } catch (...) {
      // Run keeps every form's error in its outcome; only memory can run out here.
    }
    // If Run threw, the outcomes stay empty.
    outcomes_ = std::move(outcomes);
    emit Ended();
  });
  return true;
}

TExportProgress TExportRunner::Progress() const {
  const std::lock_guard<std::mutex> lock(progressMutex_);
  progressPending_ = false;
  return progress_;
}

std::pair<TExportJob, std::vector<TFormOutcome>> TExportRunner::Finish() {
  worker_.join();
  TExportJob job = std::move(*job_);
  job_.reset();
  return {std::move(job), std::move(outcomes_)};
}

void TExportRunner::Report(const TExportProgress& progress) {
  {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    progress_ = progress;
  }
  // Only the first report since the last Progress call emits a signal. Later reports just
  // overwrite progress_, so at most one Progressed waits at a time.
  if (!progressPending_.exchange(true)) emit Progressed();
  if (WorkerProgress) WorkerProgress(progress);
}
