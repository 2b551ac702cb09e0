// The SQL writer: table and column names, the "_deleted" column, and each
// typed value checked against what its column can hold.
#include "export/sqlwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "delib/definitionreaders.h"
#include "export/bytescan.h"
#include "export/tableentry.h"
#include "export/outputguard.h"
#include "common/genutils.h"
#include "export/numberformat.h"
#include "export/pgscriptwriter.h"
#include "export/sqlitewriter.h"
#include "export/sqlschema.h"
#include "export/storeddate.h"
#include "export/storedvalue.h"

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
  // With the database at hand, rows are encoded straight from their records.
  decoder_.reset();
  plans_.clear();
  if (form.Plans) {
    plans_ = *form.Plans;
  } else if (form.Fields) {
    const bool dayCounts = storedvalue::StoresDayCounts(form.Version);
    for (const TFieldRec* field : *form.Fields) plans_.push_back(PlanColumn(*field, form.RecordLength, dayCounts));
  }
  if (form.Database && plans_.size() == columns_.size()) {
    decoder_.emplace(plans_, form.StoredDateOrder, *form.Database);
  }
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
  own_ = NewFormatter();
}


// The rows of one table as its output's bytes, and the values that became
// NULL (or were rounded) counted. The writer keeps one for the rows given
// through Row; a copy formats rows on another thread. Each hands its counts
// to the writer when it ends. The encoding of the output's bytes is
// TSqlRowFormatterOf's.
class TSqlRowFormatter : public TRowFormatter {
 public:
  TSqlRowFormatter(TSqlWriter& writer, std::optional<TRecordDecoder> decoder, bool keepsDigits)
      : writer_(writer),
        columns_(writer.columns_),
        plans_(decoder ? writer.plans_.data() : nullptr),
        converter_(*writer.converter_),
        deletedColumn_(writer.deletedColumn_),
        keepsDigits_(keepsDigits),
        decoder_(std::move(decoder)) {}
  ~TSqlRowFormatter() override { writer_.Merge(counts_, events_); }
  TSqlRowFormatter(const TSqlRowFormatter&) = delete;
  TSqlRowFormatter& operator=(const TSqlRowFormatter&) = delete;

 protected:
  void Unfit(TUnfitKind kind, size_t column, std::string stored);
  // The significant digits of a decimal's text checked against what the output keeps.
  void CheckDigits(std::string_view decimal, size_t column) {
    // SQLite holds the nearest double, which gives 15 digits back for certain.
    if (!keepsDigits_ && SignificantDigits(decimal) > 15) Unfit(TUnfitKind::Digits, column, std::string(decimal));
  }

  TSqlWriter& writer_;
  const std::vector<TColumnInfo>& columns_;
  const TColumnPlan* plans_;  // rows without values are read from their records by these
  const TCodePageConverter& converter_;
  bool deletedColumn_;
  bool keepsDigits_;
  std::optional<TRecordDecoder> decoder_;  // of plans_: the values of the rarer kinds
  long long record_ = 0;  // the number of the record being written
  std::array<long long, kUnfitKinds> counts_{};
  // Of each kind the first few met in record order: rows may come in any
  // order of blocks, so those of the lowest records are kept.
  std::vector<TUnfitEvent> events_;
};

// The formatter of an output whose rows `Encoder` (sqlrowencoders.h) encodes.
template <class Encoder>
class TSqlRowFormatterOf final : public TSqlRowFormatter {
 public:
  using TSqlRowFormatter::TSqlRowFormatter;

  void Row(const TRow& row, TTextBuffer& out) override {
    record_ = row.Number;
    if (row.Values) {
      for (size_t i = 0; i < columns_.size(); ++i) PutValue(row.Values[i], i, out);
    } else {
      PutRecord(row.Record, out);
    }
    if (deletedColumn_) encoder_.Integer(out, row.Deleted ? 1 : 0);
    encoder_.EndRow(out);
  }

 private:
  void PutValue(const TValue& value, size_t column, TTextBuffer& out);
  void PutRecord(const uint8_t* record, TTextBuffer& out);

  Encoder encoder_;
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

template <class Encoder>
void TSqlRowFormatterOf<Encoder>::PutValue(const TValue& v, size_t column, TTextBuffer& out) {
  const TColumnInfo& info = columns_[column];
  switch (v.Kind) {
    case TValueKind::NotDecoded:
      // A decoded column gives nothing only for an 8-byte integer outside the
      // 64-bit range or a day count outside the years 1 to 9999.
      if (info.Decoded && info.Type == TColumnType::Number) Unfit(TUnfitKind::Number, column, "outside the 64-bit range");
      if (info.Decoded && info.Type == TColumnType::Date) Unfit(TUnfitKind::Date, column, "a day count outside the years 1 to 9999");
      encoder_.Null(out);
      return;
    case TValueKind::Null:
      encoder_.Null(out);
      return;
    case TValueKind::Text:
    case TValueKind::Choice:
      encoder_.Text(out, v.Bytes, converter_);
      return;
    case TValueKind::Integer:
      encoder_.Integer(out, v.Integer);
      return;
    case TValueKind::Decimal: {
      char text[kMaxNumberText];
      const char* end = PutFixed(text, v.Number, v.Decimals, info.FieldLength);
      const std::string_view decimal(text, static_cast<size_t>(end - text));
      CheckDigits(decimal, column);
      encoder_.Decimal(out, decimal);
      return;
    }
    case TValueKind::Floating: {
      if (!std::isfinite(v.Number)) {
        Unfit(TUnfitKind::Number, column, std::isnan(v.Number) ? "Nan" : v.Number > 0 ? "+Inf" : "-Inf");
        encoder_.Null(out);
        return;
      }
      if (info.NumberForm == TNumberForm::Decimal) {
        // A fixed-point value of 1E36 or more: the shortest text of the double.
        char text[32];
        const auto r = std::to_chars(text, text + sizeof text, v.Number);
        encoder_.Decimal(out, std::string_view(text, static_cast<size_t>(r.ptr - text)));
        return;
      }
      encoder_.Real(out, v.Number);
      return;
    }
    case TValueKind::Date:
      if (v.Real) {  // a day of the years 1 to 9999
        encoder_.Date(out, v.Year, v.Month, v.Day);
        return;
      }
      Unfit(TUnfitKind::Date, column,
            std::string(v.DateChars, 2) + "/" + std::string(v.DateChars + 2, 2) + "/" + std::string(v.DateChars + 4, 4));
      encoder_.Null(out);
      return;
    case TValueKind::BadDate:
      Unfit(TUnfitKind::Date, column, converter_.ToUtf8(v.Bytes));
      encoder_.Null(out);
      return;
    case TValueKind::Time:
      if (v.Real) {
        encoder_.Time(out, v.Hour, v.Minute, v.Second);
        return;
      }
      Unfit(TUnfitKind::Time, column, converter_.ToUtf8(v.Bytes));
      encoder_.Null(out);
      return;
  }
  encoder_.Null(out);
}

template <class Encoder>
void TSqlRowFormatterOf<Encoder>::PutRecord(const uint8_t* record, TTextBuffer& out) {
  using K = TColumnKind;
  using namespace storedvalue;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TColumnPlan& plan = plans_[i];
    const TColumnInfo& info = columns_[i];
    const uint8_t* const p = record + plan.Offset;
    switch (plan.Kind) {
      case K::Empty:
        encoder_.Null(out);
        continue;
      case K::EmptyText:
        encoder_.Text(out, std::string_view(), converter_);
        continue;
      case K::Text: {
        const size_t size = bytescan::TextLength(p, plan.Size);
        encoder_.TextWithoutNul(out, std::string_view(reinterpret_cast<const char*>(p), size), converter_);
        continue;
      }
      case K::Integer1:
        IsNull1(p) ? encoder_.Null(out) : encoder_.Integer32(out, p[0]);
        continue;
      case K::Integer2:
        IsNull2(p) ? encoder_.Null(out) : encoder_.Integer32(out, LE16(p));  // not sign-extended
        continue;
      case K::Integer4:
        IsNull4(p) ? encoder_.Null(out) : encoder_.Integer32(out, static_cast<int32_t>(LE32(p)));
        continue;
      case K::Integer8: {
        if (IsNull8(p)) {
          encoder_.Null(out);
          continue;
        }
        const double d = StoredDouble(p);
        if (!FitsInteger8(d)) break;  // reported: the long way
        encoder_.Integer(out, static_cast<int64_t>(d));
        continue;
      }
      case K::Fixed4:
      case K::Fixed8:
      case K::Exponent4:
      case K::Exponent8: {
        const bool single = plan.Kind == K::Fixed4 || plan.Kind == K::Exponent4;
        if (single ? IsNull4(p) : IsNull8(p)) {
          encoder_.Null(out);
          continue;
        }
        const double d = single ? StoredSingle(p) : StoredDouble(p);
        if (!std::isfinite(d)) break;  // reported: the long way
        const bool fixed = plan.Kind == K::Fixed4 || plan.Kind == K::Fixed8;
        if (fixed && std::fabs(d) < 1e36) {
          char text[kMaxNumberText];
          const char* end = PutFixed(text, d, static_cast<int16_t>(plan.Decimals), info.FieldLength);
          const std::string_view decimal(text, static_cast<size_t>(end - text));
          CheckDigits(decimal, i);
          encoder_.Decimal(out, decimal);
          continue;
        }
        if (info.NumberForm == TNumberForm::Decimal) break;  // the shortest text of the double: the long way
        encoder_.Real(out, d);
        continue;
      }
      case K::DayCount: {
        const int32_t dayCount = static_cast<int32_t>(LE32(p));
        if (dayCount == 0) {
          encoder_.Null(out);
          continue;
        }
        int64_t serial;
        if (!storeddate::DayCountSerial(dayCount, serial)) break;  // reported: the long way
        int year, month, day;
        storeddate::CivilFromDays(serial, year, month, day);
        encoder_.Date(out, year, month, day);
        continue;
      }
      case K::Time: {
        if (IsNullTime(p)) {
          encoder_.Null(out);
          continue;
        }
        bool allDigits = true;
        for (size_t k = 0; k < kTimeSize; ++k) allDigits = allDigits && p[k] >= '0' && p[k] <= '9';
        if (!allDigits) break;
        const int h = (p[0] - '0') * 10 + (p[1] - '0');
        const int m = (p[2] - '0') * 10 + (p[3] - '0');
        const int s = (p[4] - '0') * 10 + (p[5] - '0');
        if (h >= 24 || m >= 60 || s >= 60) break;  // reported: the long way
        encoder_.Time(out, h, m, s);
        continue;
      }
      case K::Choice: {
        const uint8_t c = p[0];
        if (c == 0) {
          encoder_.Null(out);
          continue;
        }
        const std::vector<std::string>& choices = plan.Field->Choices;
        if (c >= choices.size()) break;  // "Choice_" and the byte: the long way
        encoder_.Text(out, choices[c], converter_);
        continue;
      }
      default:
        break;
    }
    // The rarer values (text dates, values reported, numbers of a size
    // without a decoding) through their typed value.
    PutValue(decoder_->DecodeColumn(record, i), i, out);
  }
}

std::unique_ptr<TSqlRowFormatter> TSqlWriter::NewFormatter() {
  const bool keepsDigits = output_->KeepsDecimalDigits();
  if (output_->RowEncoding() == TSqlRowEncoding::CopyText) {
    return std::make_unique<TSqlRowFormatterOf<TCopyRowEncoder>>(*this, decoder_, keepsDigits);
  }
  return std::make_unique<TSqlRowFormatterOf<TPackedRowEncoder>>(*this, decoder_, keepsDigits);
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
  // What the decoder would ask the database for is asked here, on the writer's thread.
  if (decoder_) decoder_->PrepareCopies();
  return NewFormatter();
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
  // The rescue names its outputs by the one portable rule; a run's own output
  // file is a plain visible name on every system.
  const std::string utf8 = TCodePageConverter(codePage).ToUtf8(databaseName);
  const std::string name = options.PortableNames ? OutputName(utf8, true) : RunOutputFileName(utf8);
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
