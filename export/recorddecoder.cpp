// The typed decoding of records: each column's plan (the same as the original
// text's) read into a TValue.
#include "export/recorddecoder.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/genutils.h"
#include "delib/catalog.h"
#include "delib/definitionreaders.h"
#include "delib/settings.h"
#include "export/columnplan.h"
#include "export/storeddate.h"
#include "export/storedvalue.h"

namespace {

using storedvalue::kTextDateSize;
using storedvalue::kTimeSize;

// True only for the ASCII digits '0' to '9'. Bytes of 0x80 and above are compared as unsigned, so
// they never count as digits.
bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
// Reads two ASCII digits as a number, for example "07" gives 7. It does no check of its own, so
// callers first test both bytes with Digit.
int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

using storeddate::AfterZeroZero;
using storeddate::ReadYearPair;

using storeddate::CivilFromDays;

using storedvalue::StoredDouble;
using storedvalue::StoredSingle;

// A value with only its kind set and every other field left at its default. It serves for Null,
// NotDecoded, Text and the other kinds whose remaining fields are filled in afterwards.
TValue Of(TValueKind kind) {
  TValue v;
  v.Kind = kind;
  return v;
}

// A fixed column's number becomes a Decimal carrying the column's Decimals only when it is finite
// and its magnitude is below 1e36. An infinity, a NaN, a huge value or any exponent column becomes
// Floating. For example, 12.5 in a Fixed8 column with 2 decimals gives Decimal, while 1e40 in the
// same column gives Floating. Width is copied either way.
TValue Number(const TColumnPlan& column, double d, bool fixed) {
  TValue v;
  v.Number = d;
  v.Width = static_cast<int16_t>(column.Width);
  if (fixed && std::isfinite(d) && std::fabs(d) < 1e36) {
    v.Kind = TValueKind::Decimal;
    v.Decimals = static_cast<int16_t>(column.Decimals);
  } else {
    v.Kind = TValueKind::Floating;
  }
  return v;
}

}  // namespace

// Builds one column plan per field, using the record length and whether this release stores dates
// as day counts. values_ and scratch_ then get one slot per plan, so each column index owns its
// own value and scratch text.
TRecordDecoder::TRecordDecoder(const std::vector<const TFieldRec*>& fields, uint16_t recordLength,
                               char storedDateOrder, TDEInfoRec& db)
    : db_(db), storedOrder_(storeddate::OrderLetter(storedDateOrder)) {
  const bool dayCounts = storedvalue::StoresDayCounts(db.Version());
  for (const TFieldRec* f : fields) plans_.push_back(PlanColumn(*f, recordLength, dayCounts));
  values_.resize(plans_.size());
  scratch_.resize(plans_.size());
}

// Takes plans that are already built, such as ones shared with the original-text path. The slots
// are sized exactly as in the other constructor.
TRecordDecoder::TRecordDecoder(const std::vector<TColumnPlan>& plans, char storedDateOrder, TDEInfoRec& db)
    : db_(db), storedOrder_(storeddate::OrderLetter(storedDateOrder)), plans_(plans) {
  values_.resize(plans_.size());
  scratch_.resize(plans_.size());
}

// Decodes every column into values_ and returns that array. It is overwritten by the next Decode,
// and its Bytes views point into `record`, the plan's choice texts or scratch_. They hold only
// while those stay unchanged.
const TValue* TRecordDecoder::Decode(const uint8_t* record) {
  for (size_t i = 0; i < plans_.size(); ++i) values_[i] = DecodeOne(record, plans_[i], scratch_[i]);
  return values_.data();
}

// `column` must be below the number of plans. It reuses that column's scratch slot, so an earlier
// Choice value of the same column may lose its text.
TValue TRecordDecoder::DecodeColumn(const uint8_t* record, size_t column) {
  return DecodeOne(record, plans_[column], scratch_[column]);
}

TValue TRecordDecoder::DecodeOne(const uint8_t* record, const TColumnPlan& column, std::string& scratch) {
  // Every kind reads at the column's Offset within the record; the plan decides how many bytes
  // follow.
  const uint8_t* p = record + column.Offset;
  using K = TColumnKind;
  auto integer = [](int64_t i) {
    TValue v = Of(TValueKind::Integer);
    v.Integer = i;
    return v;
  };
  switch (column.Kind) {
    case K::Empty:
      return Of(TValueKind::NotDecoded);
    case K::EmptyText:
      return Of(TValueKind::Text);
    // The text runs to its first NUL, or over the whole column size when it has none. Bytes is a
    // view into the record, not a copy.
    case K::Text: {
      TValue v = Of(TValueKind::Text);
      const void* nul = std::memchr(p, 0, column.Size);
      const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : column.Size;
      v.Bytes = std::string_view(reinterpret_cast<const char*>(p), len);
      return v;
    }
    // Only the stored null pattern is recognised for this kind; any other bytes give NotDecoded.
    case K::NumberNullOnly:
      return Of(storedvalue::IsNullOfSize(p, column.Size) ? TValueKind::Null : TValueKind::NotDecoded);
    case K::Integer1:
      return storedvalue::IsNull1(p) ? Of(TValueKind::Null) : integer(p[0]);
    case K::Integer2:
      return storedvalue::IsNull2(p) ? Of(TValueKind::Null) : integer(LE16(p));  // not sign-extended
    case K::Integer4:
      return storedvalue::IsNull4(p) ? Of(TValueKind::Null) : integer(static_cast<int32_t>(LE32(p)));
    // The 8-byte integer is held as a double. It becomes an Integer only when FitsInteger8 accepts
    // it; otherwise the value is NotDecoded, never rounded.
    case K::Integer8: {
      if (storedvalue::IsNull8(p)) return Of(TValueKind::Null);
      const double d = StoredDouble(p);
      if (storedvalue::FitsInteger8(d)) return integer(static_cast<int64_t>(d));
      return Of(TValueKind::NotDecoded);
    }
    // Fixed and exponent columns decode alike; only Number's choice between Decimal and Floating
    // depends on the kind.
    case K::Fixed4:
    case K::Exponent4:
      if (storedvalue::IsNull4(p)) return Of(TValueKind::Null);
      return Number(column, StoredSingle(p), column.Kind == K::Fixed4);
    case K::Fixed8:
    case K::Exponent8:
      if (storedvalue::IsNull8(p)) return Of(TValueKind::Null);
      return Number(column, StoredDouble(p), column.Kind == K::Fixed8);
    case K::TextDate:
      return TextDate(p);
    case K::DayCount:
      return DayCount(static_cast<int32_t>(LE32(p)));
    // Bytes always keeps the raw stored time. Real and the parsed fields are set only when all
    // bytes are digits and within range. For example, "093015" gives 9:30:15, while "235960"
    // leaves Real false because second 60 fails.
    case K::Time: {
      if (storedvalue::IsNullTime(p)) return Of(TValueKind::Null);
      TValue v = Of(TValueKind::Time);
      v.Bytes = std::string_view(reinterpret_cast<const char*>(p), kTimeSize);
      bool digits = true;
      for (size_t i = 0; i < kTimeSize; ++i) digits = digits && Digit(p[i]);
      if (digits) {
        const int h = (p[0] - '0') * 10 + (p[1] - '0');
        const int m = (p[2] - '0') * 10 + (p[3] - '0');
        const int s = (p[4] - '0') * 10 + (p[5] - '0');
        v.Real = h < 24 && m < 60 && s < 60;
        if (v.Real) {
          v.Hour = static_cast<int8_t>(h);
          v.Minute = static_cast<int8_t>(m);
          v.Second = static_cast<int8_t>(s);
        }
      }
      return v;
    }
    // A 0 byte is null, and any other byte indexes the field's choice texts. A byte past the end,
    // say 7 with only 3 choices, gets the text "Choice_7" built in this column's scratch. That is
    // why each column has its own scratch string.
    case K::Choice: {
      const uint8_t c = p[0];
      if (c == 0) return Of(TValueKind::Null);
      TValue v = Of(TValueKind::Choice);
      v.Integer = c;
      const std::vector<std::string>& choices = column.Field->Choices;
      if (c < choices.size()) {
        v.Bytes = choices[c];
      } else {
        scratch = "Choice_" + std::to_string(c);
        v.Bytes = scratch;
      }
      return v;
    }
  }
  // Reached only for a kind the switch does not list.
  return Of(TValueKind::NotDecoded);
}

// DatePairs finds the day, month and year pairs in the stored order. When day or month fails
// AfterZeroZero the value is null. An unreadable year pair or an unknown pivot gives BadDate with
// the raw bytes. Otherwise the century is 20 when the two-digit year is below the pivot and 19
// when it is not: with pivot 30, "25" gives 2025 and "85" gives 1985. DateChars holds DDMMYYYY,
// and Real needs all eight digits and a real calendar day.
TValue TRecordDecoder::TextDate(const uint8_t* p) {
  const storeddate::TDatePairs pairs = storeddate::DatePairs(p, storedOrder_);
  const uint8_t* const dayPair = pairs.Day;
  const uint8_t* const monthPair = pairs.Month;
  const uint8_t* const yearPair = pairs.Year;
  if (!AfterZeroZero(dayPair) || !AfterZeroZero(monthPair)) return Of(TValueKind::Null);
  int year = 0;
  int pivot = 0;
  if (!ReadYearPair(yearPair, year) || !Pivot(pivot)) {
    TValue v = Of(TValueKind::BadDate);
    v.Bytes = std::string_view(reinterpret_cast<const char*>(p), kTextDateSize);
    return v;
  }
  TValue v = Of(TValueKind::Date);
  v.Bytes = std::string_view(reinterpret_cast<const char*>(p), kTextDateSize);
  const char c[8] = {static_cast<char>(dayPair[0]),   static_cast<char>(dayPair[1]),
                     static_cast<char>(monthPair[0]), static_cast<char>(monthPair[1]),
                     year < pivot ? '2' : '1',        year < pivot ? '0' : '9',
                     static_cast<char>(yearPair[0]),  static_cast<char>(yearPair[1])};
  std::memcpy(v.DateChars, c, sizeof c);
  bool digits = true;
  for (const char ch : c) digits = digits && Digit(static_cast<uint8_t>(ch));
  if (digits) {
    const int d = TwoDigits(c), m = TwoDigits(c + 2), y = TwoDigits(c + 4) * 100 + TwoDigits(c + 6);
    v.Real = storeddate::IsRealDay(y, m, d);
    if (v.Real) {
      v.Year = static_cast<int16_t>(y);
      v.Month = static_cast<int8_t>(m);
      v.Day = static_cast<int8_t>(d);
    }
  }
  return v;
}

// A count of 0 is null, and a count DayCountSerial rejects is NotDecoded. Any other count converts
// to a real calendar date, and DateChars gets the same DDMMYYYY layout as a text date, for example
// day 5, month 3, year 2001 gives "05032001".
TValue TRecordDecoder::DayCount(int32_t dayCount) {
  if (dayCount == 0) return Of(TValueKind::Null);
  int64_t serial;
  if (!storeddate::DayCountSerial(dayCount, serial)) return Of(TValueKind::NotDecoded);
  int year, month, day;
  CivilFromDays(serial, year, month, day);
  TValue v = Of(TValueKind::Date);
  v.Real = true;
  v.Year = static_cast<int16_t>(year);
  v.Month = static_cast<int8_t>(month);
  v.Day = static_cast<int8_t>(day);
  const char c[8] = {static_cast<char>('0' + day / 10),          static_cast<char>('0' + day % 10),
                     static_cast<char>('0' + month / 10),        static_cast<char>('0' + month % 10),
                     static_cast<char>('0' + year / 1000),       static_cast<char>('0' + year / 100 % 10),
                     static_cast<char>('0' + year / 10 % 10),    static_cast<char>('0' + year % 10)};
  std::memcpy(v.DateChars, c, sizeof c);
  return v;
}

// Calls Pivot once, for the first text-date column found, and discards its answer. pivotState_ and
// pivot_ are left as AskCenturyPivot sets them, ready for later TextDate calls.
void TRecordDecoder::PrepareCopies() {
  for (const TColumnPlan& column : plans_) {
    if (column.Kind == TColumnKind::TextDate) {
      int pivot;
      Pivot(pivot);
      return;
    }
  }
}

// Returns whether the pivot is known, and copies the cached pivot_ into `pivot` whatever the
// answer.
bool TRecordDecoder::Pivot(int& pivot) {
  const bool known = AskCenturyPivot(db_, pivotState_, pivot_);
  pivot = pivot_;
  return known;
}
