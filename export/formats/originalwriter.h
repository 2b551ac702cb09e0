// The original delimited text: the bytes as stored, text values in double
// quotes, nothing escaped. Reads the records itself, straight to text.
#pragma once

#include <memory>

#include "export/core/exportoptions.h"
#include "export/core/fieldvalue.h"
#include "export/core/linechunks.h"
#include "export/core/writer.h"

class TOriginalTextWriter : public TWriter {
 public:
  explicit TOriginalTextWriter(const ExportOptions& options);

  bool NeedsValues() const override { return false; }
  void BeginForm(const TFormStart& form) override;
  void Row(const TRow& row) override;
  void EndForm(TFormEnd end) override;
  void FailForm() noexcept override;
  std::unique_ptr<TRowFormatter> MakeFormatter() override;
  void FormattedRows(const char* bytes, size_t count, size_t rows) override;

 private:
  ExportOptions options_;
  std::unique_ptr<TFieldDecoder> decoder_;
  TLinePlan line_;
  TLineChunks lines_;
};
