// The worker thread of an export, told to the window by signals.
#include "desktop/qt/exportrunner.h"

TExportRunner::TExportRunner(QObject* parent)
    : QObject(parent), worker_([this] { emit Progressed(); }, [this] { emit Ended(); }) {}

TExportRunner::~TExportRunner() { worker_.Stop(); }

bool TExportRunner::Start(TExportJob job) {
  if (worker_.Running()) return false;
  worker_.WorkerProgress = WorkerProgress;
  return worker_.Start(std::move(job));
}
