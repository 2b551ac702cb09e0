// The preview table's model.
#include "desktop/qt/previewmodel.h"

#include <algorithm>
#include <exception>

#include "export/inspect/formpreview.h"
#include "desktop/qt/qtext.h"

// The preview starts empty (no preview, no rows) until SetPreview hands one over.
TPreviewModel::TPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

TPreviewModel::~TPreviewModel() = default;

// Resets the whole view. shown_ starts at the rows the preview already holds, and failed_ is
// cleared so that a new preview can fetch again even after the old one failed to read.
void TPreviewModel::SetPreview(std::unique_ptr<TFormPreview> preview) {
  beginResetModel();
  preview_ = std::move(preview);
  shown_ = preview_ ? static_cast<int>(preview_->Rows().size()) : 0;
  failed_ = false;
  endResetModel();
}

// Only the top level has rows. Without a preview the table has no rows and no columns.
int TPreviewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !preview_) return 0;
  return shown_;
}

int TPreviewModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !preview_) return 0;
  return static_cast<int>(preview_->Headings().size());
}

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
  if (!preview_ || !index.isValid() || role != Qt::DisplayRole) return {};
  const auto& rows = preview_->Rows();
  const auto r = static_cast<size_t>(index.row());
  const auto c = static_cast<size_t>(index.column());
  // Rows that Fetch has read but fetchMore has not yet announced stay hidden by the shown_ check,
  // and a row shorter than the headings gives empty cells past its end.
  if (index.row() >= shown_ || r >= rows.size() || c >= rows[r].size()) return {};
  return ToScreen ? QString::fromStdString(ToScreen(rows[r][c])) : ToDisplay(rows[r][c]);
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || !preview_) return {};
  // Row headings count from one: section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  const auto& headings = preview_->Headings();
  if (section < 0 || static_cast<size_t>(section) >= headings.size()) return {};
  return ToScreen ? QString::fromStdString(ToScreen(headings[static_cast<size_t>(section)]))
                  : ToDisplay(headings[static_cast<size_t>(section)]);
}

// The view asks for more only at the top level, while nothing stops reading and fewer than kLimit
// rows are shown.
bool TPreviewModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && preview_ && !frozen_ && !failed_ && !preview_->AtEnd() && shown_ < kLimit;
}

void TPreviewModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  size_t added = 0;
  try {
    // Each batch is kBatch rows, cut down near the limit: with 480 shown it asks for min(50, 500 -
    // 480) = 20.
    added = preview_->Fetch(static_cast<size_t>(std::min(kBatch, kLimit - shown_)));
  } catch (const std::exception&) {
    failed_ = true;  // a data file that fails to read shows what was read before
  }
  // The rows are read first and shown after: rowCount counts only the shown ones.
  if (added == 0) return;
  beginInsertRows(QModelIndex(), shown_, shown_ + static_cast<int>(added) - 1);
  shown_ += static_cast<int>(added);
  endInsertRows();
}
