// The original delimited text: the bytes as stored, text values in double
// quotes, nothing escaped. Reads the records itself, straight to text.
#pragma once

#include <memory>

#include "exportoptions.h"
#include "fieldvalue.h"
#include "textbuffer.h"
#include "writer.h"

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
  void HandOver();

  ExportOptions options_;
  plat::OutputFile* out_ = nullptr;
  std::unique_ptr<TFieldDecoder> decoder_;
  TLinePlan line_;
  // Lines are gathered here and handed to the output file in pieces. `complete_`
  // is the length of the whole lines not yet handed over: when an error passes
  // out, they go to the file before it is closed.
  TTextBuffer chunk_;
  size_t complete_ = 0;
};
