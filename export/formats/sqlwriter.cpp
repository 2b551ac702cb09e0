// The SQL writer: table and column names, the "_deleted" column, and each
// typed value checked against what its column can hold.
#include "export/formats/sqlwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "delib/definitionreaders.h"
#include "export/core/bytescan.h"
#include "export/core/tableentry.h"
#include "export/core/outputguard.h"
#include "common/genutils.h"
#include "export/core/numberformat.h"
#include "export/formats/sqlschema.h"
#include "export/core/storeddecoder.h"

namespace {

// Values of each kind named one by one in a form's report; the rest are counted.
constexpr long long kListedPerKind = 5;
// Rows given one by one go to the output in pieces of about this size.
constexpr size_t kRowBytes = 256 * 1024;

const char kDeletedColumn[] = "_deleted";

// The plan of a column whose values come decoded already.
const TColumnPlan kNoPlan;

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
  columnCounts_.clear();
  events_.clear();
  named_.clear();
  rows_.Clear();
  rowCount_ = 0;
  report_.FormName = converter_->ToUtf8(form.FormName);
  // A name the database keeps for itself, or one an earlier table has taken,
  // would end the whole output: the table gets another.
  const TSqlNaming naming = output_->Naming();
  report_.Table = UniqueTableName(report_.FormName, naming, tableNames_);
  columns_ = form.Columns != nullptr ? *form.Columns : std::vector<TColumnInfo>();
  // With the database at hand, rows are encoded straight from their records.
  context_.reset();
  plans_.clear();
  if (form.Plans) plans_ = *form.Plans;
  if (form.Database && form.Plans && plans_.size() == columns_.size()) {
    context_.emplace(form.StoredDateOrder, *form.Database);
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
  TSqlRowFormatter(TSqlWriter& writer, std::optional<TDecodeContext> context, bool keepsDigits)
      : writer_(writer),
        columns_(writer.columns_),
        plans_(context ? writer.plans_.data() : nullptr),
        converter_(*writer.converter_),
        deletedColumn_(writer.deletedColumn_),
        keepsDigits_(keepsDigits),
        context_(std::move(context)) {}
  ~TSqlRowFormatter() override { writer_.Merge(counts_, columnCounts_, events_, named_); }
  TSqlRowFormatter(const TSqlRowFormatter&) = delete;
  TSqlRowFormatter& operator=(const TSqlRowFormatter&) = delete;

 protected:
  // A value of column `column` that its column cannot hold: `stored` tells
  // it in the report, `bytes` are what its field stores.
  void Unfit(TUnfitKind kind, size_t column, std::string stored, std::string_view bytes);
  // The significant digits of a decimal's text checked against what the output keeps.
  void CheckDigits(std::string_view decimal, const TColumnPlan& plan, size_t column) {
    // SQLite holds the nearest double, which gives 15 digits back for certain.
    if (!keepsDigits_ && SignificantDigits(decimal) > 15)
      Unfit(TUnfitKind::Digits, column, std::string(decimal), FieldBytes(plan));
  }
  // The bytes of the record being written that `plan` reads; none for a value given decoded.
  std::string_view FieldBytes(const TColumnPlan& plan) const {
    if (!recordBytes_ || plan.Size == 0) return {};
    return std::string_view(reinterpret_cast<const char*>(recordBytes_) + plan.Offset, plan.Size);
  }

  TSqlWriter& writer_;
  const std::vector<TColumnInfo>& columns_;
  const TColumnPlan* plans_;  // rows without values are read from their records by these
  const TCodePageConverter& converter_;
  bool deletedColumn_;
  bool keepsDigits_;
  std::optional<TDecodeContext> context_;  // of the database: rows are decoded from their records
  long long record_ = 0;  // the number of the record being written
  const uint8_t* recordBytes_ = nullptr;  // its bytes
  std::array<long long, kUnfitKinds> counts_{};
  std::vector<std::array<long long, kUnfitKinds>> columnCounts_;  // counts_ by column
  // Of each kind the first few met in record order: rows may come in any
  // order of blocks, so those of the lowest records are kept.
  std::vector<TUnfitEvent> events_;
  std::vector<TNamedValue> named_;  // the values named, the first of each fate kept (AddNamed)
};

// The formatter of an output whose rows `Encoder` (sqlrowencoders.h) encodes.
template <class Encoder>
class TSqlRowFormatterOf final : public TSqlRowFormatter {
 public:
  using TSqlRowFormatter::TSqlRowFormatter;

  void Row(const TRow& row, TTextBuffer& out) override {
    record_ = row.Number;
    recordBytes_ = row.Record;
    const size_t count = columns_.size();
    if (row.Values) {
      for (size_t i = 0; i < count; ++i) {
        TSink sink{*this, out, i};
        VisitValue(row.Values[i], plans_ ? plans_[i] : kNoPlan, sink);
      }
    } else {
      // The common way, kept apart so that the loop holds the decoding alone.
      TDecodeContext& context = *context_;
      for (size_t i = 0; i < count; ++i) {
        TSink sink{*this, out, i};
        DecodeColumn(row.Record, plans_[i], context, sink);
      }
    }
    if (deletedColumn_) encoder_.Integer(out, row.Deleted ? 1 : 0);
    encoder_.EndRow(out);
  }

 private:
  // What the decoding hands over, as this output encodes it; values that
  // their column cannot hold become NULL and are reported.
  struct TSink {
    TSqlRowFormatterOf& F;
    TTextBuffer& Out;
    size_t Column;

    void Null(const TColumnPlan&) { F.encoder_.Null(Out); }
    void Text(const TColumnPlan&, const TStoredText& text) {
      F.encoder_.TextWithoutNul(Out, text.View(), F.converter_);
    }
    void Integer(const TColumnPlan&, int64_t v) { F.encoder_.Integer(Out, v); }
    void Fixed(const TColumnPlan& plan, double v) {
      char text[kMaxNumberText];
      const TColumnInfo& info = F.columns_[Column];
      const char* end = PutFixedFull(text, v, info.Decimals, info.FieldLength);
      const std::string_view decimal(text, static_cast<size_t>(end - text));
      F.CheckDigits(decimal, plan, Column);
      F.encoder_.Decimal(Out, decimal);
    }
    void Real(const TColumnPlan& plan, double v) {
      if (!std::isfinite(v)) {
        F.Unfit(TUnfitKind::Number, Column, std::isnan(v) ? "Nan" : v > 0 ? "+Inf" : "-Inf", F.FieldBytes(plan));
        F.encoder_.Null(Out);
        return;
      }
      if (F.columns_[Column].NumberForm == TNumberForm::Decimal) {
        // A fixed-point value of 1E36 or more: the shortest text of the double.
        char text[32];
        const auto r = std::to_chars(text, text + sizeof text, v);
        F.encoder_.Decimal(Out, std::string_view(text, static_cast<size_t>(r.ptr - text)));
        return;
      }
      if (plan.Kind == TColumnKind::Exponent4) {
        // A 4-byte real: its shortest decimal, without the digits of its widening.
        char text[32];
        F.encoder_.Decimal(Out, std::string_view(text, static_cast<size_t>(PutShortestSingle(text, static_cast<float>(v)) - text)));
        return;
      }
      F.encoder_.Real(Out, v);
    }
    void Date(const TColumnPlan&, int year, int month, int day) { F.encoder_.Date(Out, year, month, day); }
    void OddDate(const TColumnPlan&, const TOddDate& date) {
      const char* c = date.Chars;
      F.Unfit(TUnfitKind::Date, Column,
              std::string(c, 2) + "/" + std::string(c + 2, 2) + "/" + std::string(c + 4, 4),
              StoredBytes(date.Stored, kTextDateSize));
      F.encoder_.Null(Out);
    }
    void Time(const TColumnPlan&, int hour, int minute, int second) { F.encoder_.Time(Out, hour, minute, second); }
    void OddTime(const TColumnPlan&, const uint8_t* p) {
      F.Unfit(TUnfitKind::Time, Column,
              F.converter_.ToUtf8(std::string(reinterpret_cast<const char*>(p), kTimeSize)),
              StoredBytes(p, kTimeSize));
      F.encoder_.Null(Out);
    }
    void Choice(const TColumnPlan&, uint8_t, std::string_view text) { F.encoder_.Text(Out, text, F.converter_); }
    void BeyondChoices(const TColumnPlan&, uint8_t c) {
      char text[16] = "Choice_";
      F.encoder_.Text(Out, std::string_view(text, static_cast<size_t>(digits::Put32(text + 7, c) - text)),
                      F.converter_);
    }
    void Unreadable(const TColumnPlan&, const TUnreadable& value) {
      TUnreadableWhy why = value.Why;
      if (why == TUnreadableWhy::None) {
        // A value given without its reason: a decoded column gives nothing only
        // for an 8-byte integer or a day count that cannot be read.
        const TColumnInfo& info = F.columns_[Column];
        if (info.Decoded && info.Type == TColumnType::Number) why = TUnreadableWhy::Integer8;
        if (info.Decoded && info.Type == TColumnType::Date) why = TUnreadableWhy::DayCount;
      }
      switch (why) {
        case TUnreadableWhy::Integer8:
          F.Unfit(TUnfitKind::Number, Column, "outside the 64-bit range", value.Stored);
          break;
        case TUnreadableWhy::DayCount:
          F.Unfit(TUnfitKind::Date, Column, "a day count outside the years 1 to 9999", value.Stored);
          break;
        case TUnreadableWhy::Year:
          F.Unfit(TUnfitKind::Date, Column, F.converter_.ToUtf8(std::string(value.Stored)), value.Stored);
          break;
        case TUnreadableWhy::None:
        case TUnreadableWhy::NoDecoding: break;
      }
      F.encoder_.Null(Out);
    }
  };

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

void TSqlRowFormatter::Unfit(TUnfitKind kind, size_t column, std::string stored, std::string_view bytes) {
  const size_t k = static_cast<size_t>(kind);
  ++counts_[k];
  if (columnCounts_.size() <= column) columnCounts_.resize(column + 1);
  ++columnCounts_[column][k];
  AddNamed(named_, TNamedValue{record_, column,
                               kind == TUnfitKind::Digits ? TValueFate::Rounded : TValueFate::SetToNull,
                               std::string(bytes)});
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

std::unique_ptr<TSqlRowFormatter> TSqlWriter::NewFormatter() {
  const bool keepsDigits = output_->KeepsDecimalDigits();
  if (output_->RowEncoding() == TSqlRowEncoding::CopyText) {
    return std::make_unique<TSqlRowFormatterOf<TCopyRowEncoder>>(*this, context_, keepsDigits);
  }
  return std::make_unique<TSqlRowFormatterOf<TPackedRowEncoder>>(*this, context_, keepsDigits);
}

void TSqlWriter::Merge(const std::array<long long, kUnfitKinds>& counts,
                       const std::vector<std::array<long long, kUnfitKinds>>& byColumn,
                       std::vector<TUnfitEvent>& events, std::vector<TNamedValue>& named) noexcept {
  const std::lock_guard<std::mutex> lock(merging_);
  for (size_t k = 0; k < kUnfitKinds; ++k) counts_[k] += counts[k];
  try {
    if (columnCounts_.size() < byColumn.size()) columnCounts_.resize(byColumn.size());
    for (size_t c = 0; c < byColumn.size(); ++c) {
      for (size_t k = 0; k < kUnfitKinds; ++k) columnCounts_[c][k] += byColumn[c][k];
    }
  } catch (...) {
    // Out of memory: the form's counts stay whole, those by column may be fewer.
  }
  try {
    for (TUnfitEvent& e : events) events_.push_back(std::move(e));
    KeepFirst(events_);
    for (TNamedValue& v : named) named_.push_back(std::move(v));
    KeepFirstNamed(named_);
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
  // What the decoding would ask the database for is asked here, on the writer's thread.
  if (context_) context_->PrepareCopies(plans_.data(), plans_.size());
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
  for (const std::array<long long, kUnfitKinds>& c : columnCounts_) {
    TColumnValueCounts column;
    column.SetToNull = c[static_cast<size_t>(TUnfitKind::Date)] + c[static_cast<size_t>(TUnfitKind::Time)] +
                       c[static_cast<size_t>(TUnfitKind::Number)];
    column.Rounded = c[static_cast<size_t>(TUnfitKind::Digits)];
    counts.Columns.push_back(column);
  }
  counts.Named = named_;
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

bool TSqlWriter::LeaveOutForm() noexcept {
  if (!output_ || !output_->DropTable()) return false;
  tableNames_.erase(UpperAZ(report_.Table));
  return true;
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

std::string SqlOutputRefusal(const std::string& path, const TDEInfoRec& db) {
  TOutputGuard guard(db);
  const TOutputGuard::TDecision decision = guard.Check(path, std::string(), nullptr, 'L');
  if (decision.Verdict != TOutputGuard::TVerdict::Refuse) return std::string();
  // The guard's message names an entry; this output belongs to the whole run.
  return decision.Message.substr(0, decision.Message.find(": entry "));
}
