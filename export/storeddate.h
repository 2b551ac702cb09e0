// Dates as stored: the pairs of a date stored as text (day, month and year, two
// characters each), read as the original reads them, and the calendar of day
// counts; shared by both decodings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace storeddate {

// Serial day number of a date of the proleptic Gregorian calendar; 1 January 1970 is 0.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The date of a serial day number.
inline void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// True when `day` of `month` of `year` is a day of the years 1 to 9999.
inline bool IsRealDay(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The order of a date's day, month and year: 'A' (month first), 'M' (year
// first), otherwise 'B' (day first).
inline char OrderLetter(char c) { return c == 'A' || c == 'M' ? c : 'B'; }

// The serial day number (DaysFromCivil) of day count `dayCount`, not 0: day 1
// is 1 January 1776 and day 365 is 30 December 1776, but day 366 is 1 January
// 1777, for DataEase skips 31 December 1776. False outside the years 1 to 9999.
inline bool DayCountSerial(int32_t dayCount, int64_t& serial) {
  constexpr int64_t kDay1776 = DaysFromCivil(1776, 1, 1);
  constexpr int64_t kFirstDay = DaysFromCivil(1, 1, 1);
  constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31);
  serial = kDay1776 + (dayCount <= 365 ? int64_t{dayCount} - 1 : int64_t{dayCount});
  return serial >= kFirstDay && serial <= kLastDay;
}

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

}  // namespace storeddate
