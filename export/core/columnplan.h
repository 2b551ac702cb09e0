// The columns of one form, planned once per form: the fields in the order of
// the heading line, how each one is decoded, and what a writer is told of it.
// The plan is handed to both decoders and to the writers; nothing rebuilds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/core/value.h"

class TFieldRec;

// Digits after the point a fixed-notation number shows at the most.
constexpr int kMaxDecimals = 216;
// Room for a day-count date's text inside a line; a longer one makes its own.
constexpr size_t kDateRoom = 16;

// Bytes a kind of field needs at the least, whatever its stored size.
constexpr size_t kTextDateSize = 6;  // day, month and year pairs
constexpr size_t kTimeSize = 6;      // hour, minute and second pairs
constexpr size_t kDayCountSize = 4;  // a little-endian 32-bit day count

// Databases of release 5 and later store dates of SubType 1 as day counts.
constexpr bool StoresDayCounts(uint8_t version) { return version >= 5; }

// How one column is decoded, worked out once per export from its field.
enum class TColumnKind : uint8_t {
  Empty,      // no text: an unknown type, or a field reaching past the record
  EmptyText,  // a text field reaching past the record: ""
  Text,
  NumberNullOnly,  // a number size without decoding: the null text or nothing
  Integer1,
  Integer2,
  Integer4,
  Integer8,  // a double truncated toward zero
  Fixed4,
  Fixed8,
  Exponent4,
  Exponent8,
  TextDate,
  DayCount,
  Time,
  Choice,
};

struct TColumnPlan {
  TColumnKind Kind = TColumnKind::Empty;
  uint16_t Offset = 0;
  uint8_t Size = 0;
  int Decimals = 0;  // fixed notation
  int Width = 0;     // the field's length, for exponent notation
  const TFieldRec* Field = nullptr;
  size_t MaxText = 0;  // the longest text the column gives (a longer day-count date makes its own room)
};

// How `field` is decoded in records of `recordLength` bytes, dates of SubType 1
// being day counts when `dayCounts` (StoresDayCounts of the database's version).
// The plan refers to `field`, which must outlive it.
TColumnPlan PlanColumn(const TFieldRec& field, uint16_t recordLength, bool dayCounts);

// The heading name of a field name: ",;:+-= ." to "_", and "DATE" to "DATE_".
std::string HeadingName(const std::string& fieldName);
// The columns of a form whose first field is `first`, in the order of the
// heading line: fields marked 0x08 first, then the rest; never one marked 0x80.
std::vector<const TFieldRec*> ExportColumns(const TFieldRec* first);
// What a writer is told of a column of `field` planned as `plan` in a database
// of `version`.
TColumnInfo DescribeColumn(const TFieldRec& field, const TColumnPlan& plan, uint8_t version);
// The columns of `fields` (in output order) as a writer sees them, for records
// of `recordLength` bytes of a database of `version`.
std::vector<TColumnInfo> DescribeColumns(const std::vector<const TFieldRec*>& fields, uint16_t recordLength,
                                         uint8_t version);

// The plan of one form's columns. Refers to the form's fields, which must outlive it.
struct TFormColumns {
  std::vector<const TFieldRec*> Fields;  // in the order of the heading line (ExportColumns)
  std::vector<TColumnPlan> Plans;        // how each is decoded
  std::vector<TColumnInfo> Columns;      // what a writer is told of each
  uint16_t RecordLength = 0;
};

// Plans the columns of a form whose first field is `first` (none: no columns),
// with records of `recordLength` bytes, of a database of `version`.
TFormColumns PlanForm(const TFieldRec* first, uint16_t recordLength, uint8_t version);

// What the values of a column are that an output could not write as their
// kind, for the warnings that count them by field: a column holds one kind.
enum class TCountedKind : uint8_t {
  Value,   // a column of no other kind below (none is counted today)
  Date,    // a text date that names no real day or whose year cannot be read, a day count outside the years 1 to 9999
  Time,    // a time outside 00:00:00 to 23:59:59
  Number,  // not finite, beyond the 64-bit range or beyond what the output holds
};
TCountedKind CountedKindOf(const TColumnInfo& column);
// The words after a count of `n` values of `kind`: "impossible date" for 1,
// "impossible dates" otherwise; "impossible time(s)", "number that does not
// fit" ("numbers that do not fit"), "value(s)".
std::string CountedWords(TCountedKind kind, long long n);
// The workbook's dates before 1900-03-01, which are real but kept as text:
// "date before 1900-03-01" for 1, "dates before 1900-03-01" otherwise.
std::string EarlyDateWords(long long n);
