// The preview of a form: ExportForm's columns and decoder, a record at a time.
#include "formpreview.h"

#include "catalog.h"
#include "errors.h"
#include "fields.h"
#include "fieldvalue.h"
#include "formoutput.h"
#include "platform.h"
#include "textbuffer.h"

TFormPreview::TFormPreview(const std::string& tableEntry, TDEInfoRec& db, ExportOptions options)
    : options_(std::move(options)) {
  const std::string tableName = TableName(tableEntry);
  selection_ = SelectionLetter(tableEntry);
  TFormRec* form = db.FindForm(tableName);
  if (!form) {
    problem_ = "Table " + tableEntry + " doesn't exist.";
    return;
  }
  const TFieldRec* first = form->GetFields();
  if (!first) problem_ = "The form has no fields.";
  const std::vector<const TFieldRec*> columns = ExportColumns(first);
  for (const TFieldRec* field : columns)
    headings_.push_back(options_.TextQualifier + HeadingName(field->FieldName) + options_.TextQualifier);

  // Asks TakesRecord about the first-byte values 0 and 1; when the selection takes neither, no
  // data file is opened and no row is ever read.
  const bool takesAny = TakesRecord(selection_, 0) || TakesRecord(selection_, 1);
  // Each return before the end leaves recordCount_ at 0, so Fetch's loop never runs and never
  // reaches data_, decoder_ or plan_, which only a constructor that gets this far makes.
  if (form->RecordLength == 0 || form->RecordCount <= 0 || !takesAny) return;
  try {
    data_ = std::make_unique<plat::ReadOnlyFile>(db.DatabasePath() + form->FileName);
  } catch (const EInOutError& e) {
    problem_ = e.what();
    return;
  }
  decoder_ = std::make_unique<TFieldDecoder>(options_, db);
  plan_ = std::make_unique<TLinePlan>(decoder_->PlanLine(columns, form->RecordLength, options_.Delimiter));
  record_.resize(form->RecordLength);
  recordCount_ = form->RecordCount;
}

TFormPreview::~TFormPreview() = default;

size_t TFormPreview::Fetch(size_t wanted) {
  size_t added = 0;
  TTextBuffer text;
  while (added < wanted && next_ < recordCount_) {
    // The offset is computed in 64 bits: record 100,000 of a 30,000-byte form starts at byte
    // 3,000,000,000, more than a 32-bit int holds.
    const int64_t offset = static_cast<int64_t>(next_) * static_cast<int64_t>(record_.size());
    if (data_->ReadAt(offset, record_.data(), record_.size()) < record_.size()) {
      recordCount_ = next_;  // the data file ends here, as the export's loop does
      break;
    }
    // next_ moves on before the selection test, so a record the selection skips still counts as
    // read and is not read again.
    ++next_;
    if (!TakesRecord(selection_, record_[0])) continue;
    std::vector<std::string> row;
    row.reserve(plan_->Columns.size());
    for (const TColumnPlan& column : plan_->Columns) {
      text.Clear();
      decoder_->Append(text, record_.data(), column);
      // An empty text gives an empty string without reading Data().
      row.push_back(text.Size() == 0 ? std::string() : std::string(text.Data(), text.Size()));
    }
    rows_.push_back(std::move(row));
    ++added;
  }
  return added;
}
