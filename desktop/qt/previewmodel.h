// The preview table: the first records of the selected form, as the export
// writes them, fetched in small batches as the view scrolls down to them.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <string>

class TFormPreview;

class TPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Records fetched at a time, and at most in all.
  static constexpr int kBatch = 50;
  static constexpr int kLimit = 500;

  explicit TPreviewModel(QObject* parent = nullptr);
  ~TPreviewModel() override;

  // Shows `preview` (none: an empty table).
  void SetPreview(std::unique_ptr<TFormPreview> preview);
  const TFormPreview* Preview() const { return preview_.get(); }
  // How a value or heading is shown (UTF-8); empty: as it is.
  std::function<std::string(const std::string&)> ToScreen;
  // While frozen nothing more is read (an export uses the database).
  void SetFrozen(bool frozen) { frozen_ = frozen; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  std::unique_ptr<TFormPreview> preview_;
  int shown_ = 0;  // rows announced to the view
  bool frozen_ = false;
  bool failed_ = false;  // reading failed: no more fetching
};
