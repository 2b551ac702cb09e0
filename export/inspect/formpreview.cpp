// The preview of a form: ExportForm's columns and writer's texts, a record at a time.
#include "export/inspect/formpreview.h"

#include <algorithm>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "export/core/columnplan.h"
#include "delib/datafile.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"
#include "export/core/fieldvalue.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"
#include "export/formats/losslesswriter.h"
#include "export/formats/makewriter.h"
#include "export/core/recorddecoder.h"
#include "export/core/rowloop.h"
#include "export/core/textbuffer.h"
#include "export/core/writer.h"

namespace {

// Records are read from the data file in blocks of about this size.
constexpr size_t kPreviewBlockBytes = 64 * 1024;

// The options whose lossless text shows the values of an SQL format.
ExportOptions SqlShown(ExportOptions o, char selection) {
  // The workbook has the deleted column with deleted records too.
  const bool deletedColumn = selection == 'A' || (o.Format == TOutputFormat::Xlsx && selection == 'D');
  o.Format = TOutputFormat::Csv;
  // Stored bytes become UTF-8; any other encoding already chosen is kept.
  if (o.Encoding == TEncoding::Stored) o.Encoding = TEncoding::Utf8;
  o.Quoting = TQuoting::Rfc4180;
  o.IsoDates = true;
  o.DeletedColumn = deletedColumn;  // as the SQL tables and the sheets have it
  // With no qualifier, the RFC 4180 heading is quoted only when its text needs it.
  o.TextQualifier.clear();
  return o;
}

}  // namespace

TFormPreview::TFormPreview(const std::string& tableEntry, TDEInfoRec& db, ExportOptions options)
    : options_(std::move(options)) {
  const std::string tableName = TableName(tableEntry);
  selection_ = SelectionLetter(tableEntry);
  // Every format but CSV is previewed as lossless delimited text, and sqlValues_ tells the caller
  // so.
  if (options_.Format != TOutputFormat::Csv) {
    sqlValues_ = true;
    options_ = SqlShown(options_, selection_);
  }
  // The form is looked up with the options as adjusted above.
  TFormRec* form = FindFormFor(db, tableName, options_);
  if (!form) {
    problem_ = "Table " + tableEntry + " doesn't exist.";
    return;
  }
  const TFieldRec* first = form->GetFields();
  if (!first) problem_ = "The form has no fields.";
  columns_ = std::make_unique<TFormColumns>(PlanForm(first, form->RecordLength, db.Version()));
  // The lossless text writer, when the options ask for it, collects the cells.
  if (IsLosslessText(options_)) {
    writer_ = std::make_unique<TLosslessTextWriter>(options_);
    const TFormStart start = FormStart(tableEntry, db, *form, options_, *columns_);
    // Cells go to headings_ while BeginForm runs, so its heading line is collected and not written
    // out; after it, each row's cells go to cells_.
    writer_->CollectCells(&headings_);
    writer_->BeginForm(start);
    writer_->CollectCells(&cells_);
  } else {
    for (const TColumnInfo& column : columns_->Columns)
      headings_.push_back(options_.TextQualifier + column.Heading + options_.TextQualifier);
  }

  // Each return before the end leaves recordCount_ at 0, so Fetch never touches data_ or either
  // decoder.
  if (form->RecordLength == 0 || form->RecordCount <= 0 || !TakesAnyRecord(selection_)) return;
  try {
    data_ = std::make_unique<TDataFileReader>(db.DatabasePath() + form->FileName, form->RecordLength);
  } catch (const EInOutError& e) {
    problem_ = e.what();
    return;
  }
  if (writer_) {
    // Only one path is set up: values_ with the writer, decoder_ and plan_ without it; Fetch's
    // callback chooses by writer_.
    values_ = std::make_unique<TRecordDecoder>(columns_->Plans, options_.StoredDateOrder, db);
  } else {
    decoder_ = std::make_unique<TFieldDecoder>(options_, db);
    plan_ = std::make_unique<TLinePlan>(TFieldDecoder::PlanLine(columns_->Plans, options_.Delimiter));
  }
  recordLength_ = form->RecordLength;
  // The block holds whole records, at least one: 1,000-byte records give 65 records (65,000
  // bytes), while a 100,000-byte record gives a block of one.
  block_.resize(std::max<size_t>(1, kPreviewBlockBytes / recordLength_) * recordLength_);
  recordCount_ = form->RecordCount;
}

TFormPreview::~TFormPreview() = default;

size_t TFormPreview::Fetch(size_t wanted) {
  size_t added = 0;
  TTextBuffer text;
  while (added < wanted && next_ < recordCount_) {
    // A new block is read once next_ has passed the last record the block holds.
    if (next_ >= blockFirst_ + blockRecords_) {
      // It asks for the records left or the records the block can hold, whichever is fewer: 10
      // left against 65 places asks for 10.
      const size_t want = static_cast<size_t>(
          std::min<long long>(recordCount_ - next_, static_cast<long long>(block_.size() / recordLength_)));
      blockFirst_ = next_;
      blockRecords_ = static_cast<long long>(data_->Read(next_, want, block_.data()));
      // Zero records read means the file ends before the dictionary's count.
      if (blockRecords_ == 0) {
        recordCount_ = next_;  // the data file ends here, as the export's loop does
        break;
      }
    }
    const size_t from = static_cast<size_t>(next_ - blockFirst_);
    const size_t end = SelectRows(
        block_.data(), static_cast<size_t>(blockRecords_), recordLength_, blockFirst_, from, selection_, values_.get(),
        [&](const TRow& row) {
          if (writer_) {
            // The writer appends each cell to cells_, so it is emptied first and then moved into
            // rows_.
            cells_.clear();
            writer_->Row(row);
            rows_.push_back(std::move(cells_));
          } else {
            std::vector<std::string> cells;
            cells.reserve(plan_->Columns.size());
            for (const TColumnPlan& column : plan_->Columns) {
              text.Clear();
              decoder_->Append(text, row.Record, column);
              cells.push_back(text.Size() == 0 ? std::string() : std::string(text.Data(), text.Size()));
            }
            rows_.push_back(std::move(cells));
          }
          ++added;
          // Returns false once `wanted` rows are added, which stops SelectRows for this call.
          return added < wanted;
        });
    // next_ follows the position SelectRows reports, so a later call continues inside the same
    // block without reading it again.
    next_ = blockFirst_ + static_cast<long long>(end);
  }
  return added;
}
