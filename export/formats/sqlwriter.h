// The writer of the SQL outputs: one output for the run (an SQLite database
// or a PostgreSQL script), a table per form, a typed value per column. Values
// that their column cannot hold become NULL and are reported, never dropped
// quietly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/codepage.h"
#include "export/core/columnplan.h"
#include "export/core/exportoptions.h"
#include "export/core/storeddecoder.h"
#include "export/formats/sqlrowencoders.h"
#include "export/formats/sqlschema.h"
#include "export/core/textbuffer.h"
#include "export/core/writer.h"

// What the SQL writer writes through: the SQLite database or the PostgreSQL
// script. Names and texts are UTF-8. Errors of writing raise EInOutError.
class TSqlOutput {
 public:
  virtual ~TSqlOutput() = default;
  // The declared type of a column of this output.
  virtual std::string ColumnType(const TColumnInfo& column) const = 0;
  // The type of the "_deleted" column.
  virtual std::string DeletedType() const = 0;
  // True when a decimal keeps every digit (PostgreSQL's numeric); false when
  // it becomes the nearest double (SQLite).
  virtual bool KeepsDecimalDigits() const = 0;
  // The names this output's database keeps for itself and how long a name may be.
  virtual TSqlNaming Naming() const { return TSqlNaming(); }
  virtual void BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                          const std::vector<std::string>& columnTypes) = 0;
  // How this output's rows are encoded (sqlrowencoders.h).
  virtual TSqlRowEncoding RowEncoding() const = 0;
  // Whole rows of the table begun last (`rows` of them), as the encoder of
  // this output made them, in order.
  virtual void Rows(const char* bytes, size_t count, size_t rows) = 0;
  virtual void EndTable() = 0;
  // Takes the table begun last, not ended, out of the output again; false
  // when this output cannot (its bytes are written already).
  virtual bool DropTable() noexcept { return false; }
  // Completes the output and puts it in place.
  virtual void Finish() = 0;
  // Leaves no output behind and the one before untouched.
  virtual void Abandon() noexcept = 0;
};

// Why a value became NULL (or, for Digits, was stored rounded).
enum class TUnfitKind : uint8_t {
  Date,    // a text date that cannot be read or names no real day, a day count outside the years 1 to 9999
  Time,    // not digits, or outside 00:00:00 to 23:59:59
  Number,  // not finite, or does not fit its column
  Digits,  // more significant digits than a double keeps: stored as the nearest double
};
inline constexpr size_t kUnfitKinds = 4;

// One value reported.
struct TUnfitValue {
  TUnfitKind Kind = TUnfitKind::Date;
  std::string Table;    // UTF-8
  long long Record = 0;  // the record's number in the data file, from 1
  std::string Field;    // the column's name, UTF-8
  std::string Stored;   // what the field holds, as text
};

// What became of the values of one form.
struct TSqlFormReport {
  std::string Table;     // the table written, UTF-8
  std::string FormName;  // the form's name, UTF-8: differs from Table when the table was renamed
  // The workbook: the sheets that carry on the form's rows past a full sheet, in order.
  std::vector<std::string> Continued;
  std::vector<TUnfitValue> First;  // the first few of each kind, in record order within a kind
  std::array<long long, kUnfitKinds> Counts{};
  long long Total() const { return Counts[0] + Counts[1] + Counts[2] + Counts[3]; }
};

// A message for one reported value: "<table> record <n>, field <name>: <why> (<stored>)".
std::string DescribeUnfit(const TUnfitValue& value);
// The words for values of a kind after a count ("dates left NULL"...).
const char* UnfitKindName(TUnfitKind kind);
// The words for `count` values of a kind after the count: "date left NULL"
// for 1, "dates left NULL" for any other count.
std::string UnfitWords(TUnfitKind kind, long long count);

class TSqlRowFormatter;

// A value met by a formatter that its column could not hold.
struct TUnfitEvent {
  TUnfitKind Kind = TUnfitKind::Date;
  long long Record = 0;  // the record's number in the data file, from 1
  size_t Column = 0;
  std::string Stored;  // what the field holds, as text
};

// A writer with one output for the run (the SQL outputs, the workbook): a
// table or a sheet per form, the entries of the run checked against each other.
class TRunWriter : public TWriter {
 public:
  bool FilePerForm() const override { return false; }
  // Whether the entry `tableEntry` may be written, as the output guard tells
  // for a file: a form of that name (its name converted to UTF-8, compared
  // without the case of a-z) written already in this run makes it a Repeat
  // when the selection is the same, else Refuse with `message` saying why.
  enum class TVerdict { Write, Repeat, Refuse };
  TVerdict Check(const std::string& tableEntry, std::string& message) const;
  // The report of the last form begun.
  const TSqlFormReport& Report() const { return report_; }
  // A warning about the form begun last that the run tells once the form has
  // ended (a short data file); a writer may keep it in its output.
  virtual void FormWarning(const std::string& /*text*/) {}
  // After FailForm: takes what the failed form wrote out of the output, so
  // that the run can go on without it; false when it cannot (the output is
  // then to be abandoned).
  virtual bool LeaveOutForm() noexcept { return false; }

 protected:
  // The form `formName` (UTF-8) of the entry `entry` with `selection` has begun.
  void FormBegun(const std::string& formName, char selection, const std::string& entry);
  TSqlFormReport report_;

 private:
  struct TDone {
    std::string UpperTable;  // the form's name in UTF-8, a-z upper-cased
    char Selection;
    std::string Entry;
  };
  std::vector<TDone> tablesDone_;
};

class TSqlWriter : public TRunWriter {
 public:
  // Writes through `output`; texts are converted from `codePage` (0: by the
  // database's version, as TFormStart says).
  explicit TSqlWriter(std::unique_ptr<TSqlOutput> output);
  ~TSqlWriter() override;

  // False once a form has begun with its database: rows are then encoded
  // straight from their records.
  bool NeedsValues() const override { return !context_.has_value(); }
  void BeginForm(const TFormStart& form) override;
  void Row(const TRow& row) override;
  void EndForm(TFormEnd end) override;
  void FailForm() noexcept override;
  bool LeaveOutForm() noexcept override;
  std::unique_ptr<TRowFormatter> MakeFormatter() override;
  void FormattedRows(const char* bytes, size_t count, size_t rows) override;
  void FinishRun() override;
  void AbandonRun() noexcept override;

  // The table a form becomes: its name converted to UTF-8. (A name the
  // database keeps for itself, or one taken by an earlier table of the run,
  // is changed when the form begins: Report tells.)
  static std::string TableNameOf(const std::string& formName, int codePage);
  TValueCounts ValueCounts() const override;

 private:
  friend class TSqlRowFormatter;
  // Takes over the counts and the events a formatter met (the first few of
  // each kind in record order), from any thread.
  void Merge(const std::array<long long, kUnfitKinds>& counts,
             const std::vector<std::array<long long, kUnfitKinds>>& byColumn,
             std::vector<TUnfitEvent>& events, std::vector<TNamedValue>& named) noexcept;
  // Rows given through Row go to the output in pieces.
  void HandOverRows();
  // A formatter of this form's rows, with a copy of the decoding's context when there is one.
  std::unique_ptr<TSqlRowFormatter> NewFormatter();
  std::unique_ptr<TSqlOutput> output_;
  std::unique_ptr<TCodePageConverter> converter_;
  std::unordered_set<std::string> tableNames_;  // the tables created, a-z upper-cased
  std::vector<TColumnInfo> columns_;
  std::vector<TColumnPlan> plans_;  // how each column is read from a record, when context_ is set
  std::optional<TDecodeContext> context_;  // of the database; copied by each formatter
  std::vector<std::string> columnNames_;
  bool deletedColumn_ = false;
  bool inTable_ = false;
  std::unique_ptr<TSqlRowFormatter> own_;  // the rows given through Row
  TTextBuffer rows_;                        // of them, those not yet handed to the output
  size_t rowCount_ = 0;
  std::mutex merging_;  // guards what follows
  std::array<long long, kUnfitKinds> counts_{};
  std::vector<std::array<long long, kUnfitKinds>> columnCounts_;  // counts_ by column
  std::vector<TUnfitEvent> events_;
  std::vector<TNamedValue> named_;  // the first of each fate, in order (KeepFirstNamed)
};

// The refusal message when the output file `path` is a file of the database
// `db` (its dictionaries, data files and definition files, compared as the
// output guard does: the same file, or the same name ignoring letter case in
// the same folder); empty otherwise.
std::string SqlOutputRefusal(const std::string& path, const TDEInfoRec& db);

// The output file of a run: OutputFolder + the database's name (UTF-8, '/' and
// '\' dropped) + ".sqlite", ".sql" or ".xlsx".
std::string SqlOutputPath(const ExportOptions& options, const std::string& databaseName, int codePage);

// The name of a format as the script and the log write it: CSV, SQLite, PostgreSQL, XLSX.
std::string FormatName(TOutputFormat format);
