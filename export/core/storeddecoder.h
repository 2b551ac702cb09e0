// The one decoding of stored field values: every output reads a column's bytes
// through DecodeColumn, which hands its sink exactly one value of one kind.
// The stored encodings live here and nowhere else: the patterns of a number
// without a value, the integer sizes and their signs, the floating-point reads,
// the range of an 8-byte integer, the end of a stored text, the pairs of a text
// date and the reading of its year, the calendar of day counts and the limits
// of a time of day. A template over its sink, so that each output's loop
// inlines it.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/genutils.h"
#include "delib/detypes.h"
#include "export/core/bytescan.h"
#include "export/core/columnplan.h"
#include "export/core/value.h"

class TDEInfoRec;

namespace stored {

// A number holds no value when every byte is 0 but the last, which is 0x80.
constexpr uint8_t kNull1 = 0x80;
constexpr uint16_t kNull2 = 0x8000;
constexpr uint32_t kNull4 = 0x80000000u;
constexpr uint64_t kNull8 = 0x8000000000000000ULL;

inline bool IsNull1(const uint8_t* p) { return p[0] == kNull1; }
inline bool IsNull2(const uint8_t* p) { return LE16(p) == kNull2; }
inline bool IsNull4(const uint8_t* p) { return LE32(p) == kNull4; }
inline bool IsNull8(const uint8_t* p) { return LE64(p) == kNull8; }
// The same for a number of `size` bytes (at least 1) of a size without a decoding.
inline bool IsNullOfSize(const uint8_t* p, size_t size) {
  bool isNull = p[size - 1] == 0x80;
  for (size_t i = 0; isNull && i + 1 < size; ++i) isNull = p[i] == 0;
  return isNull;
}

// IEEE values as stored, little-endian.
inline double StoredDouble(const uint8_t* p) { return std::bit_cast<double>(LE64(p)); }
inline float StoredFloat(const uint8_t* p) { return std::bit_cast<float>(LE32(p)); }
inline double StoredSingle(const uint8_t* p) { return static_cast<double>(StoredFloat(p)); }

// True when the 8-byte integer `d` (a double) has a 64-bit integer once
// truncated toward zero; one that has none cannot be read as an integer.
inline bool FitsInteger8(double d) {
  return std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// A fixed-point number is written in fixed notation when finite and below this.
constexpr double kFixedLimit = 1e36;

// A time holds no value when its first byte is 0.
inline bool IsNullTime(const uint8_t* p) { return p[0] == 0; }

// --- The calendar -----------------------------------------------------------

// Serial day number of a date of the proleptic Gregorian calendar; 1 January 1970 is 0.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The date of a serial day number of the years 1 to 9999 (z + 719468 is then
// positive), in 32-bit arithmetic with multiplications only: Neri and
// Schneider's Euclidean affine form of the calendar, years starting in March.
inline void CivilFromDays(int64_t serial, int& year, int& month, int& day) {
  const uint32_t n = static_cast<uint32_t>(serial + 719468);  // days since 1 March of year 0
  const uint32_t n1 = 4 * n + 3;
  const uint32_t century = n1 / 146097;
  const uint32_t ofCentury = n1 % 146097 / 4;
  const uint64_t p2 = uint64_t{2939745} * (4 * ofCentury + 3);
  const uint32_t yearOfCentury = static_cast<uint32_t>(p2 >> 32);
  const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;
  const uint32_t n3 = 2141 * dayOfYear + 197913;
  const uint32_t m = n3 >> 16;
  const bool nextYear = dayOfYear >= 306;  // January and February
  year = static_cast<int>(100 * century + yearOfCentury + (nextYear ? 1 : 0));
  month = static_cast<int>(nextYear ? m - 12 : m);
  day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
}

constexpr int64_t kFirstDay = DaysFromCivil(1, 1, 1);
constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31);

// True when `day` of `month` of `year` is a day of the years 1 to 9999.
inline bool IsRealDay(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  if (day <= 28) return true;  // the most of days: no look at the month's length
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return day <= kDays[month - 1];
  return day == 29 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0);
}

// The serial day number (DaysFromCivil) of day count `dayCount`, not 0: day 1
// is 1 January 1776 and day 365 is 30 December 1776, but day 366 is 1 January
// 1777, for DataEase skips 31 December 1776. False outside the years 1 to 9999.
inline bool DayCountSerial(int32_t dayCount, int64_t& serial) {
  constexpr int64_t kDay1776 = DaysFromCivil(1776, 1, 1);
  serial = kDay1776 + (dayCount <= 365 ? int64_t{dayCount} - 1 : int64_t{dayCount});
  return serial >= kFirstDay && serial <= kLastDay;
}

// Excel's serial number of a day of 1900 or later: day 1 is 1900-01-01, and
// Excel counts a 29 February 1900 that never was.
inline double ExcelSerial(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const int64_t march1900 = DaysFromCivil(1900, 3, 1);
  return static_cast<double>(days - DaysFromCivil(1899, 12, days >= march1900 ? 30 : 31));
}

// --- Text dates ------------------------------------------------------------

// The order of a date's day, month and year: 'A' (month first), 'M' (year
// first), otherwise 'B' (day first).
inline char OrderLetter(char c) { return c == 'A' || c == 'M' ? c : 'B'; }

// Where the day, month and year pairs of a text date stored at `p` lie, for
// the stored order `order` (OrderLetter).
struct TDatePairs {
  const uint8_t* Day;
  const uint8_t* Month;
  const uint8_t* Year;
};
inline TDatePairs DatePairs(const uint8_t* p, char order) {
  if (order == 'A') return {p + 2, p, p + 4};
  if (order == 'M') return {p + 4, p + 2, p};
  return {p, p + 2, p + 4};
}

// A pair of characters sorts after "00", byte by byte.
inline bool AfterZeroZero(const uint8_t* pair) { return pair[0] > '0' || (pair[0] == '0' && pair[1] > '0'); }

inline int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a two-character year as a whole number: leading blanks skipped, then an
// optional sign, then decimal digits, or "$", "x" or "X" and hexadecimal digits.
// At least one digit, and nothing after the digits.
inline bool ReadYearPair(const uint8_t* pair, int& value) {
  size_t i = 0;
  const size_t n = 2;
  while (i < n && pair[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (pair[i] == '+' || pair[i] == '-')) {
    negative = pair[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && (pair[i] == '$' || pair[i] == 'x' || pair[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i == n) return false;
  int v = 0;
  for (; i < n; ++i) {
    const int digit = base == 16 ? HexDigit(pair[i]) : (pair[i] >= '0' && pair[i] <= '9' ? pair[i] - '0' : -1);
    if (digit < 0) return false;
    v = v * base + digit;
  }
  value = negative ? -v : v;
  return true;
}

inline bool IsDigit(uint8_t c) { return c - 0u - '0' <= 9; }

}  // namespace stored

// A stored text: `Size` bytes, ending before the first NUL among them.
struct TStoredText {
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;

  // The length up to the first NUL.
  size_t Length() const { return bytescan::TextLength(Bytes, Size); }
  std::string_view View() const { return {reinterpret_cast<const char*>(Bytes), Length()}; }
  // Copies the text to `dest`, which has room for Size bytes (bytes after the
  // text may be written too), and returns its length. Eight bytes at a time,
  // the last eight overlapping when the size is no multiple of eight: the
  // length is the least of the NUL positions found and the size, with no
  // branch on where the text ends.
  size_t CopyTo(char* dest) const {
    if constexpr (std::endian::native == std::endian::little) {
      if (Size >= 8) {
        size_t len = Size;
        for (size_t at = 0;; at += 8) {
          if (at + 8 > Size) at = Size - 8;
          const uint64_t w = bytescan::Load(Bytes + at);
          std::memcpy(dest + at, &w, 8);
          const uint64_t zeros = bytescan::Zeros(w);
          const size_t nul = zeros != 0 ? at + static_cast<size_t>(std::countr_zero(zeros) >> 3) : Size;
          len = nul < len ? nul : len;
          if (at + 8 == Size) break;
        }
        return len;
      }
    }
    size_t len = 0;
    while (len < Size && Bytes[len] != 0) {
      dest[len] = static_cast<char>(Bytes[len]);
      ++len;
    }
    return len;
  }
};

// A text date whose pairs name no real day (31/02/1999, or blanks or letters
// in a pair): what is stored, and its pairs as the original writes them.
struct TOddDate {
  const uint8_t* Stored = nullptr;  // the six stored characters
  // The day pair, the month pair and the four year characters ("19" or "20"
  // and the stored year pair).
  char Chars[8] = {};
};

// A value that cannot be read as its kind, with why and what is stored.
struct TUnreadable {
  TUnreadableWhy Why = TUnreadableWhy::NoDecoding;
  std::string_view Stored;  // the stored bytes (none for a field past the record's end)
  double Number = 0;        // Integer8: the stored double; DayCount: the day count
};

// What a decoding asks of the database, and keeps from one value to the
// next: the order of the pairs of stored text dates and the century pivot,
// asked for once. Copies may run on other threads once PrepareCopies has
// asked what the columns need.
class TDecodeContext {
 public:
  // `storedDateOrder`: 'B', 'A' or 'M' (any other letter counts as 'B').
  TDecodeContext(char storedDateOrder, TDEInfoRec& db)
      : db_(&db), storedOrder_(stored::OrderLetter(storedDateOrder)) {}

  char StoredOrder() const { return storedOrder_; }
  // The century pivot; false when reading it failed (asked once).
  bool Pivot(int& pivot) {
    if (pivotState_ == 0) AskPivot();
    pivot = pivot_;
    return pivotState_ == 1;
  }
  // Asks now for what `plans` would ask the database for on their first value.
  void PrepareCopies(const TColumnPlan* plans, size_t count);

 private:
  void AskPivot();
  TDEInfoRec* db_;
  char storedOrder_;
  int pivotState_ = 0;  // 0 not asked yet, 1 known, -1 reading failed
  int pivot_ = 0;
};

// The database's century pivot, read into `pivot` on the first call (`state`
// 0: not asked yet, then 1: known, -1: reading failed, not asked again);
// false unless it is known.
bool AskCenturyPivot(TDEInfoRec& db, int& state, int& pivot);

// The text a value that cannot be read is kept as: a day count or an 8-byte
// integer as its stored number ("3000000", "1e+300", "Nan", "+Inf", "-Inf"),
// a text date as its six stored characters; nothing for a column not decoded.
std::string KeptText(const TUnreadable& value);

// Decodes the column planned as `plan` of `record` and hands `sink` its value,
// through exactly one of:
//   Null(plan)                         the field holds no value
//   Text(plan, TStoredText)            a text field (empty past the record's end)
//   Integer(plan, int64_t)             an integer (8 bytes: truncated toward zero)
//   Fixed(plan, double)                a fixed-point number, finite and below 1E36,
//                                      plan.Decimals digits after the point
//   Real(plan, double)                 any other floating value: exponent notation,
//                                      infinities and not-a-numbers, fixed point of 1E36 and more
//   Date(plan, year, month, day)       a real day (a day count, or a text date)
//   OddDate(plan, const TOddDate&)     a text date that names no real day
//   Time(plan, hour, minute, second)   a real time of day, 00:00:00 to 23:59:59
//   OddTime(plan, const uint8_t*)      six stored characters that are no time of day
//   Choice(plan, c, text)              choice byte c (1 or more) and its text
//   BeyondChoices(plan, c)             a choice byte beyond the choice texts
//   Unreadable(plan, const TUnreadable&)  a value that cannot be read as its kind
template <class Sink>
[[gnu::always_inline]] inline void DecodeColumn(const uint8_t* record, const TColumnPlan& plan, TDecodeContext& context,
                                                Sink& sink) {
  using namespace stored;
  using K = TColumnKind;
  const uint8_t* const p = record + plan.Offset;
  switch (plan.Kind) {
    case K::Empty: {
      TUnreadable u;
      u.Why = TUnreadableWhy::NoDecoding;
      sink.Unreadable(plan, u);
      return;
    }
    case K::EmptyText:
      sink.Text(plan, TStoredText{p, 0});
      return;
    case K::Text:
      sink.Text(plan, TStoredText{p, plan.Size});
      return;
    case K::NumberNullOnly: {
      if (IsNullOfSize(p, plan.Size)) {
        sink.Null(plan);
        return;
      }
      TUnreadable u;
      u.Why = TUnreadableWhy::NoDecoding;
      u.Stored = std::string_view(reinterpret_cast<const char*>(p), plan.Size);
      sink.Unreadable(plan, u);
      return;
    }
    case K::Integer1:
      if (IsNull1(p)) return sink.Null(plan);
      return sink.Integer(plan, int64_t{p[0]});
    case K::Integer2:
      if (IsNull2(p)) return sink.Null(plan);
      return sink.Integer(plan, int64_t{LE16(p)});  // not sign-extended
    case K::Integer4:
      if (IsNull4(p)) return sink.Null(plan);
      return sink.Integer(plan, int64_t{static_cast<int32_t>(LE32(p))});
    case K::Integer8: {
      if (IsNull8(p)) return sink.Null(plan);
      // Truncated toward zero.
      const double d = StoredDouble(p);
      if (FitsInteger8(d)) return sink.Integer(plan, static_cast<int64_t>(d));
      TUnreadable u;
      u.Why = TUnreadableWhy::Integer8;
      u.Stored = std::string_view(reinterpret_cast<const char*>(p), 8);
      u.Number = d;
      sink.Unreadable(plan, u);
      return;
    }
    case K::Fixed4:
    case K::Fixed8: {
      const bool single = plan.Kind == K::Fixed4;
      if (single ? IsNull4(p) : IsNull8(p)) return sink.Null(plan);
      const double d = single ? StoredSingle(p) : StoredDouble(p);
      if (std::fabs(d) < kFixedLimit) return sink.Fixed(plan, d);  // false for not-a-number
      return sink.Real(plan, d);
    }
    case K::Exponent4:
      if (IsNull4(p)) return sink.Null(plan);
      return sink.Real(plan, StoredSingle(p));
    case K::Exponent8:
      if (IsNull8(p)) return sink.Null(plan);
      return sink.Real(plan, StoredDouble(p));
    case K::TextDate: {
      const TDatePairs pairs = DatePairs(p, context.StoredOrder());
      if (!AfterZeroZero(pairs.Day) || !AfterZeroZero(pairs.Month)) return sink.Null(plan);  // no date
      const uint8_t* const y = pairs.Year;
      int year = 0;
      int pivot = 0;
      const bool plain = IsDigit(y[0]) && IsDigit(y[1]);  // two digits: what the reading would make of them
      if (plain) year = (y[0] - '0') * 10 + (y[1] - '0');
      if ((!plain && !ReadYearPair(y, year)) || !context.Pivot(pivot)) {
        TUnreadable u;
        u.Why = TUnreadableWhy::Year;
        u.Stored = std::string_view(reinterpret_cast<const char*>(p), kTextDateSize);
        sink.Unreadable(plan, u);
        return;
      }
      const uint8_t* const d = pairs.Day;
      const uint8_t* const m = pairs.Month;
      const int century = year < pivot ? 20 : 19;
      if (plain && IsDigit(d[0]) && IsDigit(d[1]) && IsDigit(m[0]) && IsDigit(m[1])) {
        const int dd = (d[0] - '0') * 10 + (d[1] - '0');
        const int mm = (m[0] - '0') * 10 + (m[1] - '0');
        const int yyyy = century * 100 + year;
        if (IsRealDay(yyyy, mm, dd)) return sink.Date(plan, yyyy, mm, dd);
      }
      TOddDate odd;
      odd.Stored = p;
      const char c[8] = {static_cast<char>(d[0]), static_cast<char>(d[1]), static_cast<char>(m[0]),
                         static_cast<char>(m[1]), century == 20 ? '2' : '1', century == 20 ? '0' : '9',
                         static_cast<char>(y[0]), static_cast<char>(y[1])};
      std::memcpy(odd.Chars, c, sizeof c);
      sink.OddDate(plan, odd);
      return;
    }
    case K::DayCount: {
      const int32_t dayCount = static_cast<int32_t>(LE32(p));
      if (dayCount == 0) return sink.Null(plan);
      int64_t serial;
      if (!DayCountSerial(dayCount, serial)) {
        TUnreadable u;
        u.Why = TUnreadableWhy::DayCount;
        u.Stored = std::string_view(reinterpret_cast<const char*>(p), kDayCountSize);
        u.Number = dayCount;
        sink.Unreadable(plan, u);
        return;
      }
      int year, month, day;
      CivilFromDays(serial, year, month, day);
      return sink.Date(plan, year, month, day);
    }
    case K::Time: {
      if (IsNullTime(p)) return sink.Null(plan);
      bool digits = true;
      for (size_t k = 0; k < kTimeSize; ++k) digits = digits && IsDigit(p[k]);
      if (digits) {
        const int h = (p[0] - '0') * 10 + (p[1] - '0');
        const int m = (p[2] - '0') * 10 + (p[3] - '0');
        const int s = (p[4] - '0') * 10 + (p[5] - '0');
        if (h < 24 && m < 60 && s < 60) return sink.Time(plan, h, m, s);
      }
      sink.OddTime(plan, p);
      return;
    }
    case K::Choice: {
      const uint8_t c = p[0];
      const std::vector<std::string>& choices = plan.Field->Choices;
      if (c >= choices.size()) return sink.BeyondChoices(plan, c);
      if (c == 0) return sink.Null(plan);  // entry 0, the empty text
      return sink.Choice(plan, c, std::string_view(choices[c]));
    }
  }
}

// Hands `sink` the value `v` (of a TRecordDecoder) of the column planned as
// `plan`, as DecodeColumn would have: outputs that take decoded values and
// outputs that read records give the same.
template <class Sink>
void VisitValue(const TValue& v, const TColumnPlan& plan, Sink& sink) {
  switch (v.Kind) {
    case TValueKind::NotDecoded: {
      TUnreadable u;
      u.Why = v.Why;
      u.Stored = v.Bytes;
      u.Number = v.Number;
      sink.Unreadable(plan, u);
      return;
    }
    case TValueKind::Null: sink.Null(plan); return;
    case TValueKind::Text:
      sink.Text(plan, TStoredText{reinterpret_cast<const uint8_t*>(v.Bytes.data()), v.Bytes.size()});
      return;
    case TValueKind::Integer: sink.Integer(plan, v.Integer); return;
    case TValueKind::Decimal: sink.Fixed(plan, v.Number); return;
    case TValueKind::Floating: sink.Real(plan, v.Number); return;
    case TValueKind::Date:
      if (v.Real) {
        sink.Date(plan, v.Year, v.Month, v.Day);
      } else {
        TOddDate odd;
        odd.Stored = reinterpret_cast<const uint8_t*>(v.Bytes.data());
        std::memcpy(odd.Chars, v.DateChars, sizeof odd.Chars);
        sink.OddDate(plan, odd);
      }
      return;
    case TValueKind::BadDate: {
      TUnreadable u;
      u.Why = TUnreadableWhy::Year;
      u.Stored = v.Bytes;
      sink.Unreadable(plan, u);
      return;
    }
    case TValueKind::Time:
      if (v.Real) {
        sink.Time(plan, v.Hour, v.Minute, v.Second);
      } else {
        sink.OddTime(plan, reinterpret_cast<const uint8_t*>(v.Bytes.data()));
      }
      return;
    case TValueKind::Choice:  // the text is the choice's, or "Choice_" and the byte
      sink.Choice(plan, static_cast<uint8_t>(v.Integer), v.Bytes);
      return;
  }
}
