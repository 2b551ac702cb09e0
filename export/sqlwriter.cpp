// The SQL writer: table and column names, the "_deleted" column, and each
// typed value checked against what its column can hold.
#include "export/sqlwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "export/tableentry.h"
#include "export/outputguard.h"
#include "common/genutils.h"
#include "export/numberformat.h"
#include "export/pgscriptwriter.h"
#include "export/sqlitewriter.h"
#include "export/sqlschema.h"

namespace {

// Values of each kind named one by one in a form's report; the rest are counted.
constexpr long long kListedPerKind = 5;
// Rows given one by one go to the output in pieces of about this size.
constexpr size_t kRowBytes = 256 * 1024;

const char kDeletedColumn[] = "_deleted";

// Significant digits of a number text: leading zeros, and trailing zeros after
// the point, do not count.
int SignificantDigits(std::string_view text) {
  int count = 0;     // digits from the first that is not 0
  int zeros = 0;     // of them, the 0s at the end so far
  bool point = false;
  for (char c : text) {
    if (c == 'E' || c == 'e') break;
    if (c == '.') point = true;
    if (c < '0' || c > '9' || (count == 0 && c == '0')) continue;
    ++count;
    zeros = c == '0' ? zeros + 1 : 0;
  }
  return point ? count - zeros : count;
}

}  // namespace

const char* UnfitKindName(TUnfitKind kind) {
  switch (kind) {
    case TUnfitKind::Date: return "dates left NULL";
    case TUnfitKind::Time: return "times left NULL";
    case TUnfitKind::Number: return "numbers left NULL";
    case TUnfitKind::Digits: return "numbers stored as the nearest double";
  }
  return "";
}

std::string UnfitWords(TUnfitKind kind, long long count) {
  const char* word = "";
  const char* rest = "";
  switch (kind) {
    case TUnfitKind::Date: word = "date"; rest = " left NULL"; break;
    case TUnfitKind::Time: word = "time"; rest = " left NULL"; break;
    case TUnfitKind::Number: word = "number"; rest = " left NULL"; break;
    case TUnfitKind::Digits: word = "number"; rest = " stored as the nearest double"; break;
  }
  return std::string(word) + (count == 1 ? "" : "s") + rest;
}

std::string DescribeUnfit(const TUnfitValue& value) {
  const char* why = "";
  switch (value.Kind) {
    case TUnfitKind::Date: why = "a date that cannot be read or names no real day, left NULL"; break;
    case TUnfitKind::Time: why = "a time outside 00:00:00 to 23:59:59, left NULL"; break;
    case TUnfitKind::Number: why = "a number that is not finite or does not fit its column, left NULL"; break;
    case TUnfitKind::Digits: why = "more digits than SQLite keeps, stored as the nearest double"; break;
  }
  return value.Table + " record " + std::to_string(value.Record) + ", field " + value.Field + ": " + why + " (" +
         value.Stored + ")";
}

TSqlWriter::TSqlWriter(std::unique_ptr<TSqlOutput> output) : output_(std::move(output)) {}

TSqlWriter::~TSqlWriter() {
  own_.reset();
  AbandonRun();
}

std::string TSqlWriter::TableNameOf(const std::string& formName, int codePage) {
  return TCodePageConverter(codePage).ToUtf8(formName);
}

TRunWriter::TVerdict TRunWriter::Check(const std::string& tableEntry, std::string& message) const {
  const std::string upper = UpperAZ(TableName(tableEntry));
  for (const TDone& done : tablesDone_) {
    if (done.UpperTable != upper) continue;
    if (done.Selection == SelectionLetter(tableEntry)) return TVerdict::Repeat;
    message = "the table " + TableName(tableEntry) + " is already written in this run by the entry " + done.Entry +
              ": entry " + tableEntry + " not exported";
    return TVerdict::Refuse;
  }
  return TVerdict::Write;
}

void TRunWriter::FormBegun(const std::string& formName, char selection, const std::string& entry) {
  tablesDone_.push_back(TDone{UpperAZ(formName), selection, entry});
}

void TSqlWriter::BeginForm(const TFormStart& form) {
  if (!converter_ || converter_->CodePage() != form.CodePage) {
    converter_ = std::make_unique<TCodePageConverter>(form.CodePage);
  }
  report_ = TSqlFormReport();
  counts_ = {};
  events_.clear();
  rows_.Clear();
  rowCount_ = 0;
  report_.FormName = converter_->ToUtf8(form.FormName);
  // A name the database keeps for itself, or one an earlier table has taken,
  // would end the whole output: the table gets another.
  const TSqlNaming naming = output_->Naming();
  report_.Table = UniqueTableName(report_.FormName, naming, tableNames_);
  columns_ = form.Columns != nullptr ? *form.Columns : std::vector<TColumnInfo>();
  deletedColumn_ = form.Selection == 'A';
  std::vector<std::string> headings;
  std::vector<std::string> types;
  for (const TColumnInfo& column : columns_) {
    headings.push_back(converter_->ToUtf8(column.Heading));
    types.push_back(output_->ColumnType(column));
  }
  std::vector<std::string> reserved = naming.ReservedColumns;
  if (deletedColumn_) reserved.push_back(kDeletedColumn);
  columnNames_ = UniqueNames(headings, reserved, naming.MaxNameBytes);
  FormBegun(report_.FormName, form.Selection, form.TableEntry);
  // A form without fields makes no table: a table needs a column.
  inTable_ = !columns_.empty();
  if (!inTable_) return;
  tableNames_.insert(UpperAZ(report_.Table));
  std::vector<std::string> names = columnNames_;
  if (deletedColumn_) {
    names.push_back(kDeletedColumn);
    types.push_back(output_->DeletedType());
  }
  output_->BeginTable(report_.Table, names, types);
  own_ = std::make_unique<TSqlRowFormatter>(*this, output_->MakeEncoder(), output_->KeepsDecimalDigits());
}

// The rows of one table as its output's bytes, and the values that became
// NULL (or were rounded) counted. The writer keeps one for the rows given
// through Row; a copy formats rows on another thread. Each hands its counts
// to the writer when it ends.
class TSqlRowFormatter : public TRowFormatter {
 public:
  TSqlRowFormatter(TSqlWriter& writer, std::unique_ptr<TSqlRowEncoder> encoder, bool keepsDigits)
      : writer_(writer),
        encoder_(std::move(encoder)),
        columns_(writer.columns_),
        converter_(*writer.converter_),
        deletedColumn_(writer.deletedColumn_),
        keepsDigits_(keepsDigits) {}
  ~TSqlRowFormatter() override { writer_.Merge(counts_, events_); }
  TSqlRowFormatter(const TSqlRowFormatter&) = delete;
  TSqlRowFormatter& operator=(const TSqlRowFormatter&) = delete;

  void Row(const TRow& row, TTextBuffer& out) override {
    record_ = row.Number;
    for (size_t i = 0; i < columns_.size(); ++i) PutValue(row.Values[i], i, out);
    if (deletedColumn_) encoder_->Integer(out, row.Deleted ? 1 : 0);
    encoder_->EndRow(out);
  }

 private:
  void Unfit(TUnfitKind kind, size_t column, std::string stored);
  void PutValue(const TValue& value, size_t column, TTextBuffer& out);

  TSqlWriter& writer_;
  std::unique_ptr<TSqlRowEncoder> encoder_;
  const std::vector<TColumnInfo>& columns_;
  const TCodePageConverter& converter_;
  bool deletedColumn_;
  bool keepsDigits_;
  long long record_ = 0;  // the number of the record being written
  std::array<long long, kUnfitKinds> counts_{};
  // Of each kind the first few met in record order: rows may come in any
  // order of blocks, so those of the lowest records are kept.
  std::vector<TUnfitEvent> events_;
};

namespace {

bool Before(const TUnfitEvent& a, const TUnfitEvent& b) {
  return a.Record != b.Record ? a.Record < b.Record : a.Column < b.Column;
}

// Keeps of `events` the first kListedPerKind of each kind in record order, in that order.
void KeepFirst(std::vector<TUnfitEvent>& events) {
  std::stable_sort(events.begin(), events.end(), Before);
  std::array<long long, kUnfitKinds> listed{};
  std::vector<TUnfitEvent> kept;
  for (TUnfitEvent& e : events) {
    if (listed[static_cast<size_t>(e.Kind)]++ < kListedPerKind) kept.push_back(std::move(e));
  }
  events = std::move(kept);
}

}  // namespace

void TSqlRowFormatter::Unfit(TUnfitKind kind, size_t column, std::string stored) {
  const size_t k = static_cast<size_t>(kind);
  ++counts_[k];
  TUnfitEvent event{kind, record_, column, std::move(stored)};
  size_t ofKind = 0, last = events_.size();  // of the kind: how many, the latest in record order
  for (size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].Kind != kind) continue;
    ++ofKind;
    if (last == events_.size() || Before(events_[last], events_[i])) last = i;
  }
  if (ofKind < static_cast<size_t>(kListedPerKind)) {
    events_.push_back(std::move(event));
  } else if (Before(event, events_[last])) {
    events_[last] = std::move(event);
  }
}

void TSqlRowFormatter::PutValue(const TValue& v, size_t column, TTextBuffer& out) {
  const TColumnInfo& info = columns_[column];
  switch (v.Kind) {
    case TValueKind::NotDecoded:
      // A decoded column gives nothing only for an 8-byte integer outside the
      // 64-bit range or a day count outside the years 1 to 9999.
      if (info.Decoded && info.Type == TColumnType::Number) Unfit(TUnfitKind::Number, column, "outside the 64-bit range");
      if (info.Decoded && info.Type == TColumnType::Date) Unfit(TUnfitKind::Date, column, "a day count outside the years 1 to 9999");
      encoder_->Null(out);
      return;
    case TValueKind::Null:
      encoder_->Null(out);
      return;
    case TValueKind::Text:
    case TValueKind::Choice:
      encoder_->Text(out, v.Bytes, converter_);
      return;
    case TValueKind::Integer:
      encoder_->Integer(out, v.Integer);
      return;
    case TValueKind::Decimal: {
      char text[kMaxNumberText];
      const char* end = PutFixed(text, v.Number, v.Decimals, info.FieldLength);
      const std::string_view decimal(text, static_cast<size_t>(end - text));
      // SQLite holds the nearest double, which gives 15 digits back for certain.
      if (!keepsDigits_ && SignificantDigits(decimal) > 15) {
        Unfit(TUnfitKind::Digits, column, std::string(decimal));
      }
      encoder_->Decimal(out, decimal);
      return;
    }
    case TValueKind::Floating: {
      if (!std::isfinite(v.Number)) {
        Unfit(TUnfitKind::Number, column, std::isnan(v.Number) ? "Nan" : v.Number > 0 ? "+Inf" : "-Inf");
        encoder_->Null(out);
        return;
      }
      if (info.NumberForm == TNumberForm::Decimal) {
        // A fixed-point value of 1E36 or more: the shortest text of the double.
        char text[32];
        const auto r = std::to_chars(text, text + sizeof text, v.Number);
        encoder_->Decimal(out, std::string_view(text, static_cast<size_t>(r.ptr - text)));
        return;
      }
      encoder_->Real(out, v.Number);
      return;
    }
    case TValueKind::Date:
      if (v.Real) {  // a day of the years 1 to 9999
        encoder_->Date(out, v.Year, v.Month, v.Day);
        return;
      }
      Unfit(TUnfitKind::Date, column,
            std::string(v.DateChars, 2) + "/" + std::string(v.DateChars + 2, 2) + "/" + std::string(v.DateChars + 4, 4));
      encoder_->Null(out);
      return;
    case TValueKind::BadDate:
      Unfit(TUnfitKind::Date, column, converter_.ToUtf8(v.Bytes));
      encoder_->Null(out);
      return;
    case TValueKind::Time:
      if (v.Real) {
        encoder_->Time(out, v.Hour, v.Minute, v.Second);
        return;
      }
      Unfit(TUnfitKind::Time, column, converter_.ToUtf8(v.Bytes));
      encoder_->Null(out);
      return;
  }
  encoder_->Null(out);
}

void TSqlWriter::Merge(const std::array<long long, kUnfitKinds>& counts, std::vector<TUnfitEvent>& events) noexcept {
  const std::lock_guard<std::mutex> lock(merging_);
  for (size_t k = 0; k < kUnfitKinds; ++k) counts_[k] += counts[k];
  try {
    for (TUnfitEvent& e : events) events_.push_back(std::move(e));
    KeepFirst(events_);
  } catch (...) {
    // Out of memory: the counts stay whole, the values listed may be fewer.
  }
}

void TSqlWriter::Row(const TRow& row) {
  if (!inTable_) return;
  own_->Row(row, rows_);
  ++rowCount_;
  if (rows_.Size() >= kRowBytes) HandOverRows();
}

void TSqlWriter::HandOverRows() {
  if (rowCount_ != 0) output_->Rows(rows_.Data(), rows_.Size(), rowCount_);
  rows_.Clear();
  rowCount_ = 0;
}

std::unique_ptr<TRowFormatter> TSqlWriter::MakeFormatter() {
  if (!inTable_) return nullptr;
  return std::make_unique<TSqlRowFormatter>(*this, output_->MakeEncoder(), output_->KeepsDecimalDigits());
}

void TSqlWriter::FormattedRows(const char* bytes, size_t count, size_t rows) {
  HandOverRows();
  output_->Rows(bytes, count, rows);
}

TValueCounts TSqlWriter::ValueCounts() const {
  TValueCounts counts;
  counts.SetToNull = report_.Counts[static_cast<size_t>(TUnfitKind::Date)] +
                     report_.Counts[static_cast<size_t>(TUnfitKind::Time)] +
                     report_.Counts[static_cast<size_t>(TUnfitKind::Number)];
  counts.Rounded = report_.Counts[static_cast<size_t>(TUnfitKind::Digits)];
  return counts;
}

void TSqlWriter::EndForm(TFormEnd) {
  if (inTable_) {
    HandOverRows();
    output_->EndTable();
  }
  inTable_ = false;
  own_.reset();  // its counts join those of the formatters
  report_.Counts = counts_;
  for (TUnfitEvent& e : events_) {
    report_.First.push_back(TUnfitValue{e.Kind, report_.Table, e.Record, columnNames_[e.Column], std::move(e.Stored)});
  }
  events_.clear();
}

void TSqlWriter::FailForm() noexcept {
  // The run ends on the error: AbandonRun removes the whole output.
  inTable_ = false;
  own_.reset();
  rows_.Clear();
  rowCount_ = 0;
}

void TSqlWriter::FinishRun() {
  if (output_) output_->Finish();
  output_.reset();
}

void TSqlWriter::AbandonRun() noexcept {
  if (output_) output_->Abandon();
  output_.reset();
}

std::string SqlOutputPath(const ExportOptions& options, const std::string& databaseName, int codePage) {
  const std::string name = OutputName(TCodePageConverter(codePage).ToUtf8(databaseName));
  const char* extension = options.Format == TOutputFormat::SQLite ? ".sqlite"
                          : options.Format == TOutputFormat::Xlsx ? ".xlsx"
                                                                   : ".sql";
  return AddBackslash(options.OutputFolder) + name + extension;
}

std::string FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Csv: return "CSV";
    case TOutputFormat::SQLite: return "SQLite";
    case TOutputFormat::PostgreSQL: return "PostgreSQL";
    case TOutputFormat::Xlsx: return "XLSX";
  }
  return "CSV";
}

std::unique_ptr<TSqlWriter> MakeSqlWriter(TOutputFormat format, const std::string& path) {
  std::unique_ptr<TSqlOutput> output;
  if (format == TOutputFormat::SQLite) {
    output = std::make_unique<TSqliteWriter>(path);
  } else {
    output = std::make_unique<TPostgresScriptWriter>(path);
  }
  return std::make_unique<TSqlWriter>(std::move(output));
}

std::string SqlOutputRefusal(const std::string& path, const TDEInfoRec& db) {
  TOutputGuard guard(db);
  const TOutputGuard::TDecision decision = guard.Check(path, std::string(), nullptr, 'L');
  if (decision.Verdict != TOutputGuard::TVerdict::Refuse) return std::string();
  // The guard's message names an entry; this output belongs to the whole run.
  return decision.Message.substr(0, decision.Message.find(": entry "));
}
