// The columns of a DataFrame filled from decoded values: one buffer per
// column, one method per kind of value. Knows nothing of Python: the module
// (module.cpp) turns the buffers into numpy arrays and Python objects, and
// the reading (formreader.h) runs without Python's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/core/value.h"

class TCodePageConverter;

// What a column of the DataFrame is made of.
enum class TPyColumnKind : uint8_t {
  Int32,     // integers of 1, 2 or 4 bytes: pandas' Int32 (values and a mask)
  Int64,     // 8-byte integers: pandas' Int64
  Float,     // floating numbers, and fixed-point numbers rounded to their decimals: float64
  Decimal,   // fixed-point numbers as decimal.Decimal: their texts
  Date,      // datetime64[ns]: nanoseconds since 1970; falls back to texts (Kept)
  Time,      // timedelta64[ns]: nanoseconds since midnight; falls back to texts (Kept)
  Text,      // str: UTF-8 texts
  Choice,    // Categorical: the stored bytes (0: none)
  Undecoded, // a field type without a decoding: None throughout
};

// Why a value is not given as a value of its column's kind.
enum class TPyReason : uint8_t {
  NoRealDay,        // a date that names no real day (or whose year cannot be read): its stored text
  OutsideNs,        // a real date outside pandas' datetime64[ns] range: its ISO text
  NoTimeOfDay,      // a time outside 00:00:00 to 23:59:59 or not digits: its stored text
  NotFinite,        // a number that is not finite: kept as the float it is
  OutsideRange,     // an 8-byte integer outside the 64-bit range, a day count outside the years 1 to 9999: null
  Rounded,          // a fixed-point number with more significant digits than a float64 keeps
};
inline constexpr size_t kPyReasons = 6;

// One column's buffers. A value that is missing has its Mask byte set (numbers,
// decimals, Choice 0) or the not-a-time value kNaT (dates, times).
struct TPyColumn {
  TPyColumnKind Kind = TPyColumnKind::Undecoded;
  std::vector<int32_t> I32;
  std::vector<int64_t> I64;    // Int64; Date and Time nanoseconds
  std::vector<double> F64;
  std::vector<uint8_t> Mask;   // Int32, Int64, Decimal: 1 = missing
  std::vector<uint8_t> Codes;  // Choice: the stored byte
  std::string Arena;           // Text, Decimal: the texts one after another
  std::vector<uint64_t> Ends;  // Text, Decimal: where each text ends in Arena
  // Date, Time: the rows (from 0 in this chunk) whose value is given as text, and the texts (UTF-8).
  std::vector<std::pair<size_t, std::string>> Kept;
  long long Counts[kPyReasons] = {};
  size_t Rows = 0;
};

inline constexpr int64_t kNaT = INT64_MIN;

// Fills the columns of one chunk: for each row, every column is given exactly
// one value through one of the methods below (Value picks it for a decoded value).
class TColumnFill {
 public:
  // `kinds`: the kind of each column; `converter`: the code page of the texts.
  TColumnFill(std::vector<TPyColumnKind> kinds, const TCodePageConverter& converter);

  // Empties the buffers for a chunk of at most `rows` rows.
  void Begin(size_t rows);
  std::vector<TPyColumn>& Columns() { return columns_; }

  // One decoded value of column `c`, as its column takes it.
  void Value(size_t c, const TValue& v, const TColumnInfo& info);

  // One method per kind of value.
  void Null(size_t c);
  void NotDecoded(size_t c, const TColumnInfo& info);
  void Integer(size_t c, int64_t value);
  void Real(size_t c, double value);
  void Fixed(size_t c, double value, int decimals, int width);
  void Date(size_t c, int year, int month, int day);
  void StoredDate(size_t c, std::string_view stored);  // no real day: kept as stored
  void Time(size_t c, int hour, int minute, int second);
  void StoredTime(size_t c, std::string_view stored);  // no time of day: kept as stored
  void Text(size_t c, std::string_view bytes);
  void Choice(size_t c, uint8_t stored);

 private:
  void Missing(TPyColumn& col);
  std::vector<TPyColumn> columns_;
  const TCodePageConverter& converter_;
};
