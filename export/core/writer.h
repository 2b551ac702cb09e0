// The narrow interface between the export of a form and an output kind: the
// export decodes records into values (value.h), a writer turns them into output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/core/value.h"

namespace plat {
class OutputFile;
}
class TDEInfoRec;
class TFieldRec;
class TTextBuffer;
struct TColumnPlan;
struct TNamedValue;

// What a writer is told when a form begins.
struct TFormStart {
  std::string TableEntry;  // the entry as given ("Name" or "Name=<selection>")
  std::string TableName;   // the entry's name, before any "="
  std::string FormName;    // the form's name in the catalog (code page bytes)
  std::string OutputName;  // the name of the form's output: TableName without '/' and '\'
  char Selection = 'L';    // 'L' live, 'D' deleted, 'A' all, any other letter no record
  uint8_t Version = 0;     // the database's version code
  int CodePage = 0;        // the code page of the database's text (given or by version)
  long long RecordCount = 0;  // records the dictionary gives for the form
  bool NoFields = false;      // the form has no fields: no columns
  const std::vector<TColumnInfo>* Columns = nullptr;  // in output order
  // The form's own output file, created and later closed by the export, when
  // the writer writes a file per form; none otherwise.
  plat::OutputFile* Output = nullptr;
  // For a writer that reads records itself: the fields of the columns (same
  // order), the record length and the database. Valid until the form ends.
  const std::vector<const TFieldRec*>* Fields = nullptr;
  // How each column is decoded, planned once for the form (same order;
  // FormStart fills it). A writer that reads records needs it and Database;
  // without them (a writer fed typed rows alone) rows come with values.
  const std::vector<TColumnPlan>* Plans = nullptr;
  uint16_t RecordLength = 0;
  TDEInfoRec* Database = nullptr;
  char StoredDateOrder = 'B';  // the order of the pairs of stored text dates (ExportOptions)
};

// One selected record.
struct TRow {
  const uint8_t* Record = nullptr;  // the stored record, RecordLength bytes
  const TValue* Values = nullptr;   // one per column; none when the writer does not need values
  bool Deleted = false;             // bit 0 of the status byte
  long long Number = 0;             // the record's place in the data file, from 1
};

// How a form ended without an error.
enum class TFormEnd : uint8_t {
  Complete,   // every record was read
  Cancelled,  // the progress callback asked to stop between two blocks
};

// Turns rows of one form into the bytes its writer would write for them, with
// state of its own, so that rows can be formatted on another thread while the
// writer's output gets the bytes in record order.
class TRowFormatter {
 public:
  virtual ~TRowFormatter() = default;
  // Appends the bytes the writer's Row would write for `row` to `out`.
  virtual void Row(const TRow& row, TTextBuffer& out) = 0;
  // Values this formatter has written as stored so far (see TValueCounts).
  virtual long long ValuesKeptAsStored() const { return 0; }
  // The same by column, in output order; none when the formatter keeps nothing as stored.
  virtual const std::vector<long long>* KeptByColumn() const { return nullptr; }
  // Moves the values this formatter has named since the last call (see
  // TValueCounts::Named) to the end of `named`.
  virtual void TakeNamed(std::vector<TNamedValue>& /*named*/) {}
};

// What a writer did with the values of a form that it could not write as their
// kind: a date that names no real day, a time outside 00:00:00 to 23:59:59, a
// number that is not finite or does not fit.
struct TColumnValueCounts {
  long long SetToNull = 0;     // written as NULL
  long long KeptAsStored = 0;  // written as the characters stored, not as a value of the kind
  long long EarlyDates = 0;    // of them, the workbook's real dates before 1900-03-01 written as text
  long long Rounded = 0;       // numbers written as the nearest double
};
// What became of a value named one by one.
enum class TValueFate : uint8_t {
  SetToNull,     // written as NULL
  KeptAsStored,  // written as the characters stored
  Rounded,       // written as the nearest double
};

// One value named: where it is and what the field stores.
struct TNamedValue {
  long long Record = 0;  // the record's number in the data file, from 1
  size_t Column = 0;     // in output order
  TValueFate Fate = TValueFate::SetToNull;
  std::string Stored;  // the bytes the field stores (code page), as the decoding read them
};

// The `size` bytes a field stores at `p`; none when a value comes without them.
inline std::string_view StoredBytes(const uint8_t* p, size_t size) {
  return p ? std::string_view(reinterpret_cast<const char*>(p), size) : std::string_view();
}

// Values of each fate named per form; the rest are counted.
inline constexpr size_t kNamedPerFate = 100;

struct TValueCounts : TColumnValueCounts {
  // The same by column, in output order: empty, or one per column.
  std::vector<TColumnValueCounts> Columns;
  // Of each fate the first kNamedPerFate values by record, then column, in
  // that order (KeepFirstNamed).
  std::vector<TNamedValue> Named;
};

// Sorts `named` by record, then column, then fate, and keeps the first
// kNamedPerFate of each fate.
void KeepFirstNamed(std::vector<TNamedValue>& named);
// Adds `more` to `into`: the counts, those by column, and the values named by
// both, of which the first of each fate stay (KeepFirstNamed). Values may come
// from any number of writers or formatters, in any order.
void MergeValueCounts(TValueCounts& into, TValueCounts more);
// Appends `value` to `named`, a list gathered in any order, trimming it to
// the first of each fate (KeepFirstNamed) when it grows long: what a
// formatter gathers stays small whatever it meets.
void AddNamed(std::vector<TNamedValue>& named, TNamedValue value);

// An output kind. A writer lives for a run: any number of forms, each
// BeginForm, Row..., then EndForm (or FailForm when an error passes out),
// then FinishRun, or AbandonRun when the run stops on an error. Failures of
// writing are raised (EInOutError naming the file, or the writer's own).
class TWriter {
 public:
  virtual ~TWriter() = default;

  // True when the export is to create one output file per form, named
  // OutputFolder + OutputName + "." + FileType, and hand it in TFormStart::Output.
  virtual bool FilePerForm() const { return true; }
  // False for a writer that reads TRow::Record itself: the export then skips decoding.
  virtual bool NeedsValues() const { return true; }

  virtual void BeginForm(const TFormStart& form) = 0;
  virtual void Row(const TRow& row) = 0;
  // The form's last row has been given; the writer hands everything over to its output.
  virtual void EndForm(TFormEnd end) = 0;
  // An error passes out of the form: every whole row given so far goes to the
  // output as far as it can. Never throws.
  virtual void FailForm() noexcept = 0;
  // Between BeginForm and the form's end: a formatter of this form's rows for
  // another thread, sharing nothing it changes with the writer; none (the
  // default) when every row must go through Row. Called on the writer's thread.
  virtual std::unique_ptr<TRowFormatter> MakeFormatter() { return nullptr; }
  // In place of Row, for a writer that made formatters: the bytes formatters
  // made of `rows` whole rows (one or many), given in record order.
  virtual void FormattedRows(const char* /*bytes*/, size_t /*count*/, size_t /*rows*/) {}
  // The counts of the form begun last, of the rows given through Row (rows
  // given through FormattedRows are counted by their formatters).
  virtual TValueCounts ValueCounts() const { return {}; }
  // The run is over; a writer with one output for the run completes it.
  virtual void FinishRun() {}
  // The run stops on an error; a writer with one output for the run leaves it as it can.
  virtual void AbandonRun() noexcept {}
};
