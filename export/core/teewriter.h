// One pass over a form's records for two writers: the rescue writes each
// form's lossless text and its table of the database's SQLite file while the
// data file is read once.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "export/core/textbuffer.h"
#include "export/core/writer.h"

// Feeds every call of the export to `first` and `second`. `first` may write a
// file per form (the export creates it and hands it in TFormStart::Output);
// `second` keeps its own output (it is never handed the file). Rows come with
// values when either needs them, and through formatters when both make them.
//
// The failure of one writer leaves the other going: an error raised by either
// during a form is kept, that writer is told FailForm and gets nothing more of
// the form, and the form goes on for the other. Only when both have failed
// does the error (the first's) pass out. The caller asks Error after the form.
class TTeeWriter : public TWriter {
 public:
  enum TSide : size_t { First = 0, Second = 1 };

  TTeeWriter(TWriter& first, TWriter& second);

  bool FilePerForm() const override { return writers_[First]->FilePerForm(); }
  bool NeedsValues() const override;

  void BeginForm(const TFormStart& form) override;
  void Row(const TRow& row) override;
  void EndForm(TFormEnd end) override;
  void FailForm() noexcept override;
  std::unique_ptr<TRowFormatter> MakeFormatter() override;
  void FormattedRows(const char* bytes, size_t count, size_t rows) override;
  // The counts of both writers added (each counts what it does to a value:
  // kept as stored by one, set to NULL by the other), column by column.
  TValueCounts ValueCounts() const override;
  void FinishRun() override;
  void AbandonRun() noexcept override;

  // The error that ended `side`'s part of the form begun last, or none.
  std::exception_ptr Error(TSide side) const { return errors_[side]; }

 private:
  // Whether `side` takes part in the current form and has not failed in it.
  bool Going(size_t side) const { return taking_[side] && !errors_[side]; }
  // Calls `call` on `side`'s writer; an error is kept and the writer told FailForm.
  template <class Call>
  void Guarded(size_t side, Call&& call);
  // Both writers have failed: the first's error passes out.
  void ThrowWhenBothFailed() const;

  TWriter* writers_[2];
  bool taking_[2] = {true, true};
  std::exception_ptr errors_[2];
  // Whose formatters made the bytes FormattedRows gets: both (each row's
  // bytes then carry both parts, see TTeeFormatter) or one side alone.
  enum class TFormatted { Both, First, Second } formatted_ = TFormatted::Both;
  std::unique_ptr<TTextBuffer> buffers_[2];  // FormattedRows' bytes of each side
  std::vector<size_t> rowEnds_;
};
