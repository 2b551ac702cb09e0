// The columns of a DataFrame filled from decoded values.
#include "python/columnfill.h"

#include <charconv>
#include <cmath>

#include "common/codepage.h"
#include "export/core/numberformat.h"
#include "export/core/storeddecoder.h"

namespace {

constexpr int64_t kNsPerDay = 86'400'000'000'000LL;
constexpr int64_t kNsPerSecond = 1'000'000'000LL;
// The days datetime64[ns] holds whole: 22 September 1677 to 11 April 2262.
constexpr int64_t kFirstNsDay = stored::DaysFromCivil(1677, 9, 22);
// Days are serial numbers from 1 January 1970, and days * kNsPerDay fits int64 only between these
// bounds: 1 January 2000 is day 10957, or 946684800000000000 ns.
constexpr int64_t kLastNsDay = stored::DaysFromCivil(2262, 4, 11);

// The digits after a float64's 15 that it gives back for certain.
constexpr int kFloatDigits = 15;

}  // namespace

// The order of `kinds` sets the column index `c` that every later call takes.
TColumnFill::TColumnFill(std::vector<TPyColumnKind> kinds, const TCodePageConverter& converter)
    : converter_(converter) {
  columns_.resize(kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) columns_[i].Kind = kinds[i];
}

void TColumnFill::Begin(size_t rows) {
  for (TPyColumn& col : columns_) {
    const TPyColumnKind kind = col.Kind;
    // Replacing the whole column also empties Counts, Kept and Arena and zeroes Rows, so each
    // Begin starts a fresh fill of every column while keeping its kind.
    col = TPyColumn();
    col.Kind = kind;
    switch (kind) {
      case TPyColumnKind::Int32:
        col.I32.reserve(rows);
        col.Mask.reserve(rows);
        break;
      case TPyColumnKind::Int64:
        col.I64.reserve(rows);
        col.Mask.reserve(rows);
        break;
      case TPyColumnKind::Float:
        col.F64.reserve(rows);
        break;
      case TPyColumnKind::Decimal:
        col.Mask.reserve(rows);
        col.Ends.reserve(rows);
        break;
      case TPyColumnKind::Date:
      case TPyColumnKind::Time:
        col.I64.reserve(rows);
        break;
      case TPyColumnKind::Text:
        col.Ends.reserve(rows);
        break;
      case TPyColumnKind::Choice:
        col.Codes.reserve(rows);
        break;
      case TPyColumnKind::Undecoded:
        break;
    }
  }
}

// The null of each kind: 0 under a mask of 1 for integers, NaN for floats, a masked empty slice
// for decimals, kNaT for dates and times, an empty text, and code 0 for choices.
void TColumnFill::Missing(TPyColumn& col) {
  switch (col.Kind) {
    case TPyColumnKind::Int32:
      col.I32.push_back(0);
      col.Mask.push_back(1);
      break;
    case TPyColumnKind::Int64:
      col.I64.push_back(0);
      col.Mask.push_back(1);
      break;
    case TPyColumnKind::Float:
      col.F64.push_back(std::nan(""));
      break;
    case TPyColumnKind::Decimal:
      col.Mask.push_back(1);
      col.Ends.push_back(col.Arena.size());
      break;
    case TPyColumnKind::Date:
    case TPyColumnKind::Time:
      col.I64.push_back(kNaT);
      break;
    case TPyColumnKind::Text:
      // Text has no mask, so a missing text cannot be told apart from an empty one.
      col.Ends.push_back(col.Arena.size());
      break;
    case TPyColumnKind::Choice:
      col.Codes.push_back(0);
      break;
    case TPyColumnKind::Undecoded:
      break;
  }
  // Rows counts every row, even of an Undecoded column that stores nothing, so it is the row index
  // that Kept entries refer to.
  ++col.Rows;
}

void TColumnFill::Null(size_t c) { Missing(columns_[c]); }

void TColumnFill::NotDecoded(size_t c, const TColumnInfo& info) {
  TPyColumn& col = columns_[c];
  // A decoded column gives nothing only for an 8-byte integer outside the
  // 64-bit range or a day count outside the years 1 to 9999: set to null, as
  // the SQL formats do. A text field reaching past the record is an empty text.
  if (info.Decoded && (info.Type == TColumnType::Number || info.Type == TColumnType::Date)) {
    ++col.Counts[static_cast<size_t>(TPyReason::OutsideRange)];
  }
  if (col.Kind == TPyColumnKind::Text) {
    Text(c, std::string_view());
    return;
  }
  Missing(col);
}

void TColumnFill::Integer(size_t c, int64_t value) {
  TPyColumn& col = columns_[c];
  if (col.Kind == TPyColumnKind::Int32) {
    col.I32.push_back(static_cast<int32_t>(value));
    col.Mask.push_back(0);
  } else if (col.Kind == TPyColumnKind::Int64) {
    col.I64.push_back(value);
    col.Mask.push_back(0);
  } else {
    Missing(col);
    return;
  }
  ++col.Rows;
}

void TColumnFill::Real(size_t c, double value) {
  TPyColumn& col = columns_[c];
  // Counted whatever the column's kind, even when the value then becomes missing.
  if (!std::isfinite(value)) ++col.Counts[static_cast<size_t>(TPyReason::NotFinite)];
  if (col.Kind == TPyColumnKind::Float) {
    col.F64.push_back(value);
  } else if (col.Kind == TPyColumnKind::Decimal) {
    // A fixed-point value of 1E36 or more (or not finite): the shortest text of the double.
    if (std::isfinite(value)) {
      char text[32];
      // to_chars without a format gives the shortest text that reads back to the same double, well
      // within 32 bytes.
      const auto r = std::to_chars(text, text + sizeof text, value);
      col.Arena.append(text, static_cast<size_t>(r.ptr - text));
    } else {
      col.Arena += std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    }
    col.Ends.push_back(col.Arena.size());
    col.Mask.push_back(0);
  } else {
    Missing(col);
    return;
  }
  ++col.Rows;
}

void TColumnFill::Fixed(size_t c, double value, int decimals, int width) {
  TPyColumn& col = columns_[c];
  // The number as the text exports write it, rounded to its decimals.
  char text[kMaxNumberText];
  const char* end = PutFixedFull(text, value, decimals, width);
  if (col.Kind == TPyColumnKind::Decimal) {
    col.Arena.append(text, static_cast<size_t>(end - text));
    col.Ends.push_back(col.Arena.size());
    col.Mask.push_back(0);
    ++col.Rows;
    return;
  }
  if (col.Kind != TPyColumnKind::Float) {
    Missing(col);
    return;
  }
  double rounded = 0;
  // The Float column gets the value read back from the rounded text, so it matches the text
  // exports; 17 significant digits, as in "1234567890.1234567", count as Rounded, since only 15
  // come back for certain.
  std::from_chars(text, end, rounded);
  if (SignificantDigits(std::string_view(text, static_cast<size_t>(end - text))) > kFloatDigits)
    ++col.Counts[static_cast<size_t>(TPyReason::Rounded)];
  col.F64.push_back(rounded);
  ++col.Rows;
}

void TColumnFill::Date(size_t c, int year, int month, int day) {
  TPyColumn& col = columns_[c];
  const int64_t days = stored::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A real day outside the nanosecond range, such as one in 1600, is stored as NaT while its ISO
  // text is kept with the row index.
  if (days < kFirstNsDay || days > kLastNsDay) {
    char iso[10];
    digits::PutIsoDate(iso, year, month, day);
    ++col.Counts[static_cast<size_t>(TPyReason::OutsideNs)];
    // Keeps all 10 characters that PutIsoDate writes into `iso`.
    col.Kept.emplace_back(col.Rows, std::string(iso, sizeof iso));
    col.I64.push_back(kNaT);
  } else {
    col.I64.push_back(days * kNsPerDay);
  }
  ++col.Rows;
}

void TColumnFill::StoredDate(size_t c, std::string_view stored) {
  TPyColumn& col = columns_[c];
  ++col.Counts[static_cast<size_t>(TPyReason::NoRealDay)];
  // The stored characters are kept, converted to UTF-8, because they name no real day.
  col.Kept.emplace_back(col.Rows, converter_.ToUtf8(stored));
  col.I64.push_back(kNaT);
  ++col.Rows;
}

void TColumnFill::Time(size_t c, int hour, int minute, int second) {
  TPyColumn& col = columns_[c];
  // Nanoseconds since midnight: 09:30:05 is 34205 seconds, or 34205000000000 ns.
  col.I64.push_back((hour * 3600LL + minute * 60LL + second) * kNsPerSecond);
  ++col.Rows;
}

void TColumnFill::StoredTime(size_t c, std::string_view stored) {
  TPyColumn& col = columns_[c];
  ++col.Counts[static_cast<size_t>(TPyReason::NoTimeOfDay)];
  std::string text;
  // The min calls keep substr from throwing on short input: "0930" gives "09:30:".
  text.append(stored.substr(0, 2)).append(":").append(stored.substr(std::min<size_t>(2, stored.size()), 2));
  text.append(":").append(stored.substr(std::min<size_t>(4, stored.size()), 2));
  col.Kept.emplace_back(col.Rows, converter_.ToUtf8(text));
  col.I64.push_back(kNaT);
  ++col.Rows;
}

void TColumnFill::Text(size_t c, std::string_view bytes) {
  TPyColumn& col = columns_[c];
  if (col.Kind != TPyColumnKind::Text) {
    Missing(col);
    return;
  }
  // The converted bytes go onto the shared Arena; row i is the slice from the previous end (or 0)
  // to Ends[i].
  converter_.Append(col.Arena, bytes);
  col.Ends.push_back(col.Arena.size());
  ++col.Rows;
}

void TColumnFill::Choice(size_t c, uint8_t stored) {
  TPyColumn& col = columns_[c];
  if (col.Kind != TPyColumnKind::Choice) {
    Missing(col);
    return;
  }
  col.Codes.push_back(stored);
  ++col.Rows;
}

void TColumnFill::Value(size_t c, const TValue& v, const TColumnInfo& info) {
  switch (v.Kind) {
    case TValueKind::NotDecoded:
      NotDecoded(c, info);
      return;
    case TValueKind::Null:
      Null(c);
      return;
    case TValueKind::Text:
      Text(c, v.Bytes);
      return;
    case TValueKind::Integer:
      Integer(c, v.Integer);
      return;
    case TValueKind::Decimal:
      Fixed(c, v.Number, v.Decimals, v.Width);
      return;
    case TValueKind::Floating:
      Real(c, v.Number);
      return;
    case TValueKind::Date:
      if (v.Real) {
        Date(c, v.Year, v.Month, v.Day);
      } else {
        // A date that is not a real day and has no Bytes is kept from the 8 characters of
        // DateChars.
        StoredDate(c, v.Bytes.empty() ? std::string_view(v.DateChars, 8) : v.Bytes);
      }
      return;
    case TValueKind::BadDate:
      StoredDate(c, v.Bytes);
      return;
    case TValueKind::Time:
      if (v.Real) {
        Time(c, v.Hour, v.Minute, v.Second);
      } else {
        StoredTime(c, v.Bytes);
      }
      return;
    case TValueKind::Choice:
      Choice(c, static_cast<uint8_t>(v.Integer));
      return;
  }
  // A kind not matched in the switch still adds a row, as missing.
  Missing(columns_[c]);
}
