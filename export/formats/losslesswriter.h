// Delimited text that today's tools read without loss: text converted from the
// database's code page to UTF-8, RFC 4180 quoting, ISO 8601 dates and a column
// telling deleted records, each as the options ask; what they do not ask for
// is written as the original writes it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "export/core/columnplan.h"
#include "export/core/exportoptions.h"
#include "export/core/storeddecoder.h"
#include "export/core/textbuffer.h"
#include "export/core/linechunks.h"
#include "export/core/writer.h"

// The lines of the records of one form, as the lossless writer writes them.
// The writer keeps one; a copy formats rows on another thread.
class TLosslessRowFormatter : public TRowFormatter {
 public:
  // `converter` (none: text as stored) and `columns` must outlive the formatter.
  TLosslessRowFormatter(const ExportOptions& options, const TCodePageConverter* converter,
                        const std::vector<TColumnInfo>* columns, bool deletedColumn);

  // A row with values is written from them; one without, straight from its
  // record by the plans given to ReadRecords. Both ways hand the values to
  // the same sink of the one decoding (storeddecoder.h).
  void Row(const TRow& row, TTextBuffer& out) override;
  // Lets rows come without values: each column is decoded from the record's
  // bytes as `plans` (one per column, outliving the formatter) tell.
  void ReadRecords(const std::vector<TColumnPlan>* plans, TDecodeContext context);
  bool ReadsRecords() const { return plans_ != nullptr && context_.has_value(); }
  // Asks now what the decoding would ask the database for, before copies go to other threads.
  void PrepareCopies() {
    if (context_ && plans_) context_->PrepareCopies(plans_->data(), plans_->size());
  }
  // Values written as stored because they are no value of their kind: a time
  // outside 00:00:00 to 23:59:59 (its characters, as the original writes them),
  // a number that is not finite ("Nan", "+Inf", "-Inf"), an 8-byte integer
  // beyond the 64-bit range (its stored double, "1e+300"), a day count outside
  // the years 1 to 9999 (the day count), a text date that names no real day
  // (with ISO dates its six stored characters, else its pairs as the original
  // writes them) and, with ISO dates, a text date whose year cannot be read
  // (its six stored characters; without ISO dates "Error", not counted).
  long long ValuesKeptAsStored() const override { return kept_; }
  const std::vector<long long>* KeptByColumn() const override { return &keptByColumn_; }
  // The same named, with the bytes their fields store.
  void TakeNamed(std::vector<TNamedValue>& named) override;
  // The values named so far, the first of each fate kept (KeepFirstNamed).
  std::vector<TNamedValue> Named() const;
  // The heading line, with the byte order mark when the options ask for it.
  std::string HeadingLine();
  // Instead of lines, appends each field as the line would hold it (quotes and
  // conversion included, without the delimiter and the byte order mark) to
  // `cells`: the desktop's preview. Null: lines again.
  void CollectCells(std::vector<std::string>* cells) { cells_ = cells; }

 private:
  struct TSink;
  // Ends a field that began at `start` of the line: a cell when collecting.
  void EndCell(size_t start) {
    if (cells_) cells_->push_back(line_.substr(start));
  }
  // Appends `bytes` (code page bytes) to `out`, converted when the options ask for it.
  void AppendText(std::string& out, std::string_view bytes) const;
  // Appends one field's text to line_: in double quotes (inner ones doubled
  // under RFC 4180) when `quoted`, or under RFC 4180 when it needs them.
  void PutField(std::string_view text, bool quoted);
  // A field of code page bytes (converted when the options ask) to a line of `out`.
  void PutStoredField(TTextBuffer& out, std::string_view bytes, bool quoted);
  // A text value, in double quotes, to a line of `out`.
  void PutText(TTextBuffer& out, std::string_view bytes) const;
  // The value of column `column` of `row` to a line of `out`.
  void PutColumn(TTextBuffer& out, const TRow& row, size_t column);
  // An ASCII text as a field of a line of `out`, quoted as PutField quotes it.
  void PutAsciiField(TTextBuffer& out, const char* text, size_t size) const;
  void PutInteger(TTextBuffer& out, int64_t value) const;

  bool rfc_;
  char delimiter_;
  char outputOrder_;
  bool isoDates_;
  TNullNumber nullNumber_;
  TEncoding encoding_;
  std::string qualifier_;
  const TCodePageConverter* converter_;
  const std::vector<TColumnInfo>* columns_;
  bool deletedColumn_;
  bool integerQuoted_;  // RFC 4180 may quote an integer: the delimiter is one of its characters
  std::string converted_;  // one value's text converted
  std::string line_;
  std::vector<std::string>* cells_ = nullptr;
  long long kept_ = 0;
  std::vector<long long> keptByColumn_;  // kept_ by column, sized at the first count
  std::vector<TNamedValue> named_;       // the first kept since the last TakeNamed
  long long number_ = 0;                 // the record being written: its number
  const uint8_t* record_ = nullptr;      // and its bytes, when it comes with them
  // A value of column `column` kept as stored; `stored` is what its field stores.
  void CountKept(size_t column, std::string_view stored) {
    ++kept_;
    if (keptByColumn_.size() <= column) keptByColumn_.resize(columns_->size() > column ? columns_->size() : column + 1);
    ++keptByColumn_[column];
    // Rows come in record order between two takes (a block, or the whole
    // form on the export's own loop): the first named are the ones to keep.
    if (named_.size() < kNamedPerFate)
      named_.push_back(TNamedValue{number_, column, TValueFate::KeptAsStored, std::string(stored)});
  }
  // The bytes of the record being written that `plan` reads; none for a value given decoded.
  std::string_view FieldBytes(const TColumnPlan& plan) const {
    if (!record_ || plan.Size == 0) return {};
    return std::string_view(reinterpret_cast<const char*>(record_) + plan.Offset, plan.Size);
  }
  const std::vector<TColumnPlan>* plans_ = nullptr;  // rows read from their records when set
  std::optional<TDecodeContext> context_;
};

class TLosslessTextWriter : public TWriter {
 public:
  explicit TLosslessTextWriter(const ExportOptions& options);

  // False once a form has begun with its database: rows are then written
  // straight from their records.
  bool NeedsValues() const override { return !lines_ || !lines_->ReadsRecords(); }
  void BeginForm(const TFormStart& form) override;
  void Row(const TRow& row) override;
  void EndForm(TFormEnd end) override;
  void FailForm() noexcept override;
  std::unique_ptr<TRowFormatter> MakeFormatter() override;
  void FormattedRows(const char* bytes, size_t count, size_t rows) override;
  TValueCounts ValueCounts() const override;
  // The preview: each field to `cells` instead of lines to the output (see the formatter).
  void CollectCells(std::vector<std::string>* cells);

 private:
  ExportOptions options_;
  std::unique_ptr<TCodePageConverter> converter_;
  std::unique_ptr<TLosslessRowFormatter> lines_;
  TLineChunks chunks_;
  std::vector<std::string>* cells_ = nullptr;
};
