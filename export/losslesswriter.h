// Delimited text that today's tools read without loss: text converted from the
// database's code page to UTF-8, RFC 4180 quoting, ISO 8601 dates and a column
// telling deleted records, each as the options ask; what they do not ask for
// is written as the original writes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "exportoptions.h"
#include "textbuffer.h"
#include "writer.h"

class TLosslessTextWriter : public TWriter {
 public:
  explicit TLosslessTextWriter(const ExportOptions& options);

  void BeginForm(const TFormStart& form) override;
  void Row(const TRow& row) override;
  void EndForm(TFormEnd end) override;
  void FailForm() noexcept override;

  // Instead of writing lines to the form's output, appends each field as the
  // line would hold it (quotes and conversion included, without the delimiter
  // and the byte order mark) to `cells`: the desktop's preview. Null: lines again.
  void CollectCells(std::vector<std::string>* cells) { cells_ = cells; }

 private:
  // Ends a field that began at `start` of the line: a cell when collecting.
  void EndCell(size_t start) {
    if (cells_) cells_->push_back(line_.substr(start));
  }
  // Hands the line over to the chunk, unless cells are collected.
  void EndLine();
  // Appends `bytes` (code page bytes) to `out`, converted when the options ask for it.
  void AppendText(std::string& out, std::string_view bytes) const;
  // Appends one field's text to the line: in double quotes (inner ones doubled
  // under RFC 4180) when `quoted`, or under RFC 4180 when it needs them.
  void PutField(std::string_view text, bool quoted);
  // The value's text, code page bytes, into `out`; true when it is a text value.
  bool ValueText(std::string& out, const TValue& value, const TColumnInfo& column);
  void HandOver();

  ExportOptions options_;
  bool rfc_;
  char delimiter_;
  char outputOrder_;
  std::unique_ptr<TCodePageConverter> converter_;
  plat::OutputFile* out_ = nullptr;
  const std::vector<TColumnInfo>* columns_ = nullptr;
  bool deletedColumn_ = false;
  std::string value_;      // one value's text, code page bytes
  std::string converted_;  // the same converted
  std::string line_;
  TTextBuffer chunk_;
  size_t complete_ = 0;  // bytes of whole lines in chunk_
  std::vector<std::string>* cells_ = nullptr;
};
