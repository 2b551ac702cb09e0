// The SQL writer: table and column names, the "_deleted" column, and each
// typed value checked against what its column can hold.
#include "sqlwriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "tableentry.h"
#include "outputguard.h"
#include "genutils.h"
#include "numberformat.h"
#include "pgscriptwriter.h"
#include "sqlitewriter.h"
#include "sqlschema.h"

namespace {

// Values of each kind named one by one in a form's report; the rest are counted.
constexpr long long kListedPerKind = 5;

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

TSqlWriter::~TSqlWriter() { AbandonRun(); }

std::string TSqlWriter::TableNameOf(const std::string& formName, int codePage) {
  return TCodePageConverter(codePage).ToUtf8(formName);
}

TSqlWriter::TVerdict TSqlWriter::Check(const std::string& tableEntry, std::string& message) const {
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

void TSqlWriter::BeginForm(const TFormStart& form) {
  if (!converter_ || converter_->CodePage() != form.CodePage) {
    converter_ = std::make_unique<TCodePageConverter>(form.CodePage);
  }
  report_ = TSqlFormReport();
  listed_ = {};
  record_ = 0;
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
  tablesDone_.push_back(TDone{UpperAZ(report_.FormName), form.Selection, form.TableEntry});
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
}

void TSqlWriter::Unfit(TUnfitKind kind, size_t column, std::string stored) {
  const size_t k = static_cast<size_t>(kind);
  ++report_.Counts[k];
  if (listed_[k]++ >= kListedPerKind) return;
  report_.First.push_back(TUnfitValue{kind, report_.Table, record_, columnNames_[column], std::move(stored)});
}

void TSqlWriter::Row(const TRow& row) {
  if (!inTable_) return;
  record_ = row.Number;
  for (size_t i = 0; i < columns_.size(); ++i) PutValue(row.Values[i], i);
  if (deletedColumn_) output_->Integer(row.Deleted ? 1 : 0);
  output_->EndRow();
}

void TSqlWriter::PutValue(const TValue& v, size_t column) {
  const TColumnInfo& info = columns_[column];
  switch (v.Kind) {
    case TValueKind::NotDecoded:
      // A decoded column gives nothing only for an 8-byte integer outside the
      // 64-bit range or a day count outside the years 1 to 9999.
      if (info.Decoded && info.Type == TColumnType::Number) Unfit(TUnfitKind::Number, column, "outside the 64-bit range");
      if (info.Decoded && info.Type == TColumnType::Date) Unfit(TUnfitKind::Date, column, "a day count outside the years 1 to 9999");
      output_->Null();
      return;
    case TValueKind::Null:
      output_->Null();
      return;
    case TValueKind::Text:
    case TValueKind::Choice:
      output_->Text(v.Bytes, *converter_);
      return;
    case TValueKind::Integer:
      output_->Integer(v.Integer);
      return;
    case TValueKind::Decimal: {
      char text[kMaxNumberText];
      const char* end = PutFixed(text, v.Number, v.Decimals, info.FieldLength);
      const std::string_view decimal(text, static_cast<size_t>(end - text));
      // SQLite holds the nearest double, which gives 15 digits back for certain.
      if (!output_->KeepsDecimalDigits() && SignificantDigits(decimal) > 15) {
        Unfit(TUnfitKind::Digits, column, std::string(decimal));
      }
      output_->Decimal(decimal);
      return;
    }
    case TValueKind::Floating: {
      if (!std::isfinite(v.Number)) {
        Unfit(TUnfitKind::Number, column, std::isnan(v.Number) ? "Nan" : v.Number > 0 ? "+Inf" : "-Inf");
        output_->Null();
        return;
      }
      if (info.NumberForm == TNumberForm::Decimal) {
        // A fixed-point value of 1E36 or more: the shortest text of the double.
        char text[32];
        const auto r = std::to_chars(text, text + sizeof text, v.Number);
        output_->Decimal(std::string_view(text, static_cast<size_t>(r.ptr - text)));
        return;
      }
      output_->Real(v.Number);
      return;
    }
    case TValueKind::Date:
      if (v.Real) {  // a day of the years 1 to 9999
        output_->Date(v.Year, v.Month, v.Day);
        return;
      }
      Unfit(TUnfitKind::Date, column,
            std::string(v.DateChars, 2) + "/" + std::string(v.DateChars + 2, 2) + "/" + std::string(v.DateChars + 4, 4));
      output_->Null();
      return;
    case TValueKind::BadDate:
      Unfit(TUnfitKind::Date, column, converter_->ToUtf8(v.Bytes));
      output_->Null();
      return;
    case TValueKind::Time:
      if (v.Real) {
        output_->Time(v.Hour, v.Minute, v.Second);
        return;
      }
      Unfit(TUnfitKind::Time, column, converter_->ToUtf8(v.Bytes));
      output_->Null();
      return;
  }
  output_->Null();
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
  if (inTable_) output_->EndTable();
  inTable_ = false;
}

void TSqlWriter::FailForm() noexcept {
  // The run ends on the error: AbandonRun removes the whole output.
  inTable_ = false;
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
  return AddBackslash(options.OutputFolder) + name + (options.Format == TOutputFormat::SQLite ? ".sqlite" : ".sql");
}

std::string FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Csv: return "CSV";
    case TOutputFormat::SQLite: return "SQLite";
    case TOutputFormat::PostgreSQL: return "PostgreSQL";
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
