// The worker thread of an export.
#include "desktop/logic/exportworker.h"

// Both callbacks are kept to be called later on the worker thread, never on the thread that builds
// the worker.
TExportWorker::TExportWorker(std::function<void()> progressed, std::function<void()> ended)
    : progressed_(std::move(progressed)), ended_(std::move(ended)) {}

bool TExportWorker::Start(TExportJob job) {
  // The thread stays joinable after it ends until Finish or Stop joins it, so a second export
  // cannot start before the first is collected.
  if (thread_.joinable()) return false;
  job_.emplace(std::move(job));
  cancel_ = false;
  outcomes_.clear();
  progress_ = TExportProgress();
  // The lambda uses members of this worker; the destructor's Stop joins the thread before they go.
  thread_ = std::thread([this] {
    std::vector<TFormOutcome> outcomes;
    try {
      outcomes = job_->Run([this](const TExportProgress& p) { Report(p); }, cancel_);
    } catch (...) {
      // Run keeps every form's error in its outcome; only memory can run out here.
    }
    // The outcomes are stored before `ended` is called, so a Finish made on that notice finds them
    // once the join returns.
    outcomes_ = std::move(outcomes);
    if (ended_) ended_();
  });
  return true;
}

void TExportWorker::Stop() {
  if (!thread_.joinable()) return;
  cancel_ = true;
  thread_.join();
}

TExportProgress TExportWorker::Progress() const {
  const std::lock_guard<std::mutex> lock(progressMutex_);
  // Clearing the flag here lets the next Report send a new notice.
  progressPending_ = false;
  return progress_;
}

std::pair<TExportJob, std::vector<TFormOutcome>> TExportWorker::Finish() {
  thread_.join();
  TExportJob job = std::move(*job_);
  job_.reset();
  return {std::move(job), std::move(outcomes_)};
}

void TExportWorker::Report(const TExportProgress& progress) {
  {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    progress_ = progress;
  }
  // exchange sets the flag and reads its old value in one step, so only the report that finds no
  // notice waiting calls `progressed`; later reports only replace progress_.
  if (!progressPending_.exchange(true) && progressed_) progressed_();
  if (WorkerProgress) WorkerProgress(progress);
}
