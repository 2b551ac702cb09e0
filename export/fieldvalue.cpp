// Field value decoding: turns the stored bytes of one field into its column text.
#include "fieldvalue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "catalog.h"
#include "errors.h"
#include "fields.h"
#include "genutils.h"
#include "numberformat.h"
#include "platform.h"
#include "settings.h"

namespace {

constexpr int kMaxDecimals = 216;
constexpr size_t kTextDateSize = 6;
constexpr size_t kTimeSize = 6;
constexpr size_t kDayCountSize = 4;

char OrderLetter(char c) { return c == 'A' || c == 'M' ? c : 'B'; }

// Serial day number of a date of the proleptic Gregorian calendar; 1 January 1970 is 0.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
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

constexpr int64_t kDay1776 = DaysFromCivil(1776, 1, 1);
constexpr int64_t kFirstDay = DaysFromCivil(1, 1, 1);
constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31);

// A pair of characters sorts after "00", byte by byte.
bool AfterZeroZero(const uint8_t* pair) {
  return pair[0] > '0' || (pair[0] == '0' && pair[1] > '0');
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a two-character year as a whole number: leading blanks skipped, then an
// optional sign, then decimal digits, or "$", "x" or "X" and hexadecimal digits.
// At least one digit, and nothing after the digits.
bool ReadYearPair(const uint8_t* pair, int& value) {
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
    int digit = base == 16 ? HexDigit(pair[i]) : (pair[i] >= '0' && pair[i] <= '9' ? pair[i] - '0' : -1);
    if (digit < 0) return false;
    v = v * base + digit;
  }
  value = negative ? -v : v;
  return true;
}

// IEEE values as stored, little-endian.
double StoredDouble(const uint8_t* p) { return std::bit_cast<double>(LE64(p)); }
double StoredSingle(const uint8_t* p) { return static_cast<double>(std::bit_cast<float>(LE32(p))); }

void PutTwoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

inline void AppendInteger(TTextBuffer& out, int64_t v) {
  char* p = out.Reserve(25);
  char* start = p;
  if (v < 0) *p++ = '-';
  p = PutDecimal(p, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), 1);
  out.Commit(static_cast<size_t>(p - start));
}

}  // namespace

TFieldDecoder::TFieldDecoder(const ExportOptions& options, TDEInfoRec& db)
    : options_(options),
      db_(db),
      dayCounts_(db.Version() >= 5),
      storedOrder_(OrderLetter(options.StoredDateOrder)),
      outputOrder_(OrderLetter(options.OutputDates)) {}

TColumnPlan TFieldDecoder::Plan(const TFieldRec& field, uint16_t recordLength) const {
  TColumnPlan plan;
  plan.Offset = field.RecordOffset;
  plan.Size = field.StoredSize;
  plan.Width = field.FieldLength;
  plan.Field = &field;
  // The bytes a decoding reads: the stored size, or what the kind needs when
  // a damaged definition gives it fewer. They must lie inside the record.
  size_t need = field.StoredSize;
  using K = TColumnKind;
  K kind = K::Empty;
  switch (field.FieldType) {
    case kFieldText1:
    case kFieldText2:
      kind = K::Text;
      break;
    case kFieldNumber:
      if (field.StoredSize == 0) break;
      kind = K::NumberNullOnly;
      if (field.SubType == 0) {
        switch (field.StoredSize) {
          case 1: kind = K::Integer1; break;
          case 2: kind = K::Integer2; break;
          case 4: kind = K::Integer4; break;
          case 8: kind = K::Integer8; break;
          default: break;
        }
      } else if (field.StoredSize == 4 || field.StoredSize == 8) {
        const int decimals = field.FieldLength - field.IntegerDigits - 1;
        const bool fixed = field.SubType == 1 && decimals >= 0;
        plan.Decimals = std::min(decimals, kMaxDecimals);
        if (field.StoredSize == 4) {
          kind = fixed ? K::Fixed4 : K::Exponent4;
        } else {
          kind = fixed ? K::Fixed8 : K::Exponent8;
        }
      }
      break;
    case kFieldDate:
      if (dayCounts_ && field.SubType == 1) {
        kind = K::DayCount;
        need = std::max(need, kDayCountSize);
      } else {
        kind = K::TextDate;
        need = std::max(need, kTextDateSize);
      }
      break;
    case kFieldTime:
      kind = K::Time;
      need = std::max(need, kTimeSize);
      break;
    case kFieldChoice:
      kind = K::Choice;
      need = std::max<size_t>(need, 1);
      break;
    default:
      break;
  }
  if (static_cast<size_t>(field.RecordOffset) + need > recordLength) {
    kind = kind == K::Text ? K::EmptyText : K::Empty;
  }
  plan.Kind = kind;
  return plan;
}

// The text of one column, inlined into the loop over a record's columns.
[[gnu::always_inline]] inline void TFieldDecoder::AppendValue(TTextBuffer& out, const uint8_t* record,
                                                              const TColumnPlan& column) {
  const uint8_t* p = record + column.Offset;
  // A number holds no value when every byte is 0 but the last, which is 0x80.
  const bool zeroForNull = options_.NullNumber == TNullNumber::Zero;
  switch (column.Kind) {
    case TColumnKind::Empty:
      return;
    case TColumnKind::EmptyText:
      out.Append("\"\"", 2);
      return;
    case TColumnKind::Text: {
      // The stored characters up to the first NUL, in double quotes, unchanged.
      const void* nul = std::memchr(p, 0, column.Size);
      const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : column.Size;
      char* dest = out.Reserve(len + 2);
      dest[0] = '"';
      std::memcpy(dest + 1, p, len);
      dest[len + 1] = '"';
      out.Commit(len + 2);
      return;
    }
    case TColumnKind::NumberNullOnly: {
      bool null = p[column.Size - 1] == 0x80;
      for (size_t i = 0; null && i + 1 < column.Size; ++i) null = p[i] == 0;
      if (null && zeroForNull) out.Append('0');
      return;  // no decoding for this size
    }
    case TColumnKind::Integer1:
      if (p[0] == 0x80) {
        if (zeroForNull) out.Append('0');
      } else {
        AppendInteger(out, p[0]);
      }
      return;
    case TColumnKind::Integer2:
      if (LE16(p) == 0x8000) {
        if (zeroForNull) out.Append('0');
      } else {
        AppendInteger(out, LE16(p));  // not sign-extended
      }
      return;
    case TColumnKind::Integer4:
      if (LE32(p) == 0x80000000u) {
        if (zeroForNull) out.Append('0');
      } else {
        AppendInteger(out, static_cast<int32_t>(LE32(p)));
      }
      return;
    case TColumnKind::Integer8: {
      if (LE64(p) == 0x8000000000000000ULL) {
        if (zeroForNull) out.Append('0');
        return;
      }
      // Truncated toward zero; a value without a 64-bit integer has no text.
      const double d = StoredDouble(p);
      if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        AppendInteger(out, static_cast<int64_t>(d));
      }
      return;
    }
    case TColumnKind::Fixed4:
    case TColumnKind::Exponent4: {
      if (LE32(p) == 0x80000000u) {
        if (zeroForNull) out.Append('0');
        return;
      }
      char* dest = out.Reserve(kMaxNumberText);
      out.CommitTo(column.Kind == TColumnKind::Fixed4
                       ? PutFixed(dest, StoredSingle(p), column.Decimals, column.Width)
                       : PutExponent(dest, StoredSingle(p), column.Width));
      return;
    }
    case TColumnKind::Fixed8:
    case TColumnKind::Exponent8: {
      if (LE64(p) == 0x8000000000000000ULL) {
        if (zeroForNull) out.Append('0');
        return;
      }
      char* dest = out.Reserve(kMaxNumberText);
      out.CommitTo(column.Kind == TColumnKind::Fixed8
                       ? PutFixed(dest, StoredDouble(p), column.Decimals, column.Width)
                       : PutExponent(dest, StoredDouble(p), column.Width));
      return;
    }
    case TColumnKind::TextDate:
      AppendTextDate(out, p);
      return;
    case TColumnKind::DayCount:
      AppendDayCount(out, static_cast<int32_t>(LE32(p)));
      return;
    case TColumnKind::Time: {
      if (p[0] == 0) return;
      const char buf[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':',
                           static_cast<char>(p[2]), static_cast<char>(p[3]), ':',
                           static_cast<char>(p[4]), static_cast<char>(p[5])};
      out.Append(buf, sizeof buf);
      return;
    }
    case TColumnKind::Choice: {
      const uint8_t c = p[0];
      const std::vector<std::string>& choices = column.Field->Choices;
      if (c < choices.size()) {
        out.Append(choices[c].data(), choices[c].size());
      } else {
        char buf[32] = {'C', 'h', 'o', 'i', 'c', 'e', '_'};
        out.Append(buf, static_cast<size_t>(PutDecimal(buf + 7, c, 1) - buf));
      }
      return;
    }
  }
}

void TFieldDecoder::Append(TTextBuffer& out, const uint8_t* record, const TColumnPlan& column) {
  AppendValue(out, record, column);
}

void TFieldDecoder::AppendLine(TTextBuffer& out, const uint8_t* record, const TColumnPlan* columns,
                               size_t count, char delimiter) {
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out.Append(delimiter);
    AppendValue(out, record, columns[i]);
  }
}

void TFieldDecoder::AppendDayCount(TTextBuffer& out, int32_t dayCount) {
  // Day 1 is 1 January 1776 and day 365 is 30 December 1776, but day 366 is
  // 1 January 1777: DataEase skips 31 December 1776.
  if (dayCount == 0) return;
  if (dayCount == lastDayCount_) {
    out.Append(lastDate_.data(), lastDate_.size());
    return;
  }
  const int64_t serial = kDay1776 + (dayCount <= 365 ? int64_t{dayCount} - 1 : int64_t{dayCount});
  if (serial < kFirstDay || serial > kLastDay) return;  // outside the years 1 to 9999
  int year, month, day;
  CivilFromDays(serial, year, month, day);
  if (dateLayoutState_ == 0) LearnDateLayout();
  if (dateLayoutState_ == 1) {
    PutTwoDigits(&lastDate_[dayAt_], day);
    PutTwoDigits(&lastDate_[monthAt_], month);
    PutTwoDigits(&lastDate_[yearAt_], year / 100);
    PutTwoDigits(&lastDate_[yearAt_ + 2], year % 100);
  } else {
    lastDate_ = plat::FormatShortDate(year, month, day);
  }
  lastDayCount_ = dayCount;
  out.Append(lastDate_.data(), lastDate_.size());
}

void TFieldDecoder::LearnDateLayout() {
  // A probe date whose day, month and year show once each; the layout holds when
  // it gives the locale's own text for dates with one-digit days and months too.
  dateLayoutState_ = -1;
  const std::string probe = plat::FormatShortDate(2033, 11, 22);
  const size_t yearAt = probe.find("2033");
  const size_t monthAt = probe.find("11");
  const size_t dayAt = probe.find("22");
  if (yearAt == std::string::npos || monthAt == std::string::npos || dayAt == std::string::npos) return;
  if (probe.find("11", monthAt + 1) != std::string::npos || probe.find("22", dayAt + 1) != std::string::npos ||
      probe.find("2033", yearAt + 1) != std::string::npos) {
    return;
  }
  auto apart = [](size_t a, size_t aLen, size_t b, size_t bLen) { return a + aLen <= b || b + bLen <= a; };
  if (!apart(yearAt, 4, monthAt, 2) || !apart(yearAt, 4, dayAt, 2) || !apart(monthAt, 2, dayAt, 2)) return;
  lastDate_ = probe;
  lastDayCount_ = 0;  // the text no longer belongs to a day count
  dayAt_ = dayAt;
  monthAt_ = monthAt;
  yearAt_ = yearAt;
  const int checks[][3] = {{1999, 1, 2}, {1776, 12, 31}, {8, 10, 9}};
  for (const auto& c : checks) {
    std::string text = lastDate_;
    PutTwoDigits(&text[dayAt_], c[2]);
    PutTwoDigits(&text[monthAt_], c[1]);
    PutTwoDigits(&text[yearAt_], c[0] / 100);
    PutTwoDigits(&text[yearAt_ + 2], c[0] % 100);
    if (text != plat::FormatShortDate(c[0], c[1], c[2])) return;
  }
  dateLayoutState_ = 1;
}

void TFieldDecoder::AppendTextDate(TTextBuffer& out, const uint8_t* p) {
  const uint8_t* dayPair = p;
  const uint8_t* monthPair = p + 2;
  const uint8_t* yearPair = p + 4;
  if (storedOrder_ == 'A') {
    dayPair = p + 2;
    monthPair = p;
  } else if (storedOrder_ == 'M') {
    dayPair = p + 4;
    yearPair = p;
  }
  if (!AfterZeroZero(dayPair) || !AfterZeroZero(monthPair)) return;  // no date
  int year = 0;
  int pivot = 0;
  if (!ReadYearPair(yearPair, year) || !Pivot(pivot)) {
    out.Append("Error", 5);
    return;
  }
  const char century = year < pivot ? '0' : '9';
  const char centuryLead = year < pivot ? '2' : '1';
  const char d0 = static_cast<char>(dayPair[0]), d1 = static_cast<char>(dayPair[1]);
  const char m0 = static_cast<char>(monthPair[0]), m1 = static_cast<char>(monthPair[1]);
  const char y0 = static_cast<char>(yearPair[0]), y1 = static_cast<char>(yearPair[1]);
  char buf[10];
  switch (outputOrder_) {
    case 'A': {
      const char t[10] = {m0, m1, '/', d0, d1, '/', centuryLead, century, y0, y1};
      std::memcpy(buf, t, sizeof buf);
      break;
    }
    case 'M': {
      const char t[10] = {centuryLead, century, y0, y1, '/', m0, m1, '/', d0, d1};
      std::memcpy(buf, t, sizeof buf);
      break;
    }
    default: {
      const char t[10] = {d0, d1, '/', m0, m1, '/', centuryLead, century, y0, y1};
      std::memcpy(buf, t, sizeof buf);
      break;
    }
  }
  out.Append(buf, sizeof buf);
}

bool TFieldDecoder::Pivot(int& pivot) {
  if (pivotState_ == 0) {
    try {
      pivot_ = CenturyPivot(db_);
      pivotState_ = 1;
    } catch (const EInOutError&) {
      pivotState_ = -1;
    } catch (const ERangeError&) {
      pivotState_ = -1;
    } catch (const EDELibError&) {
      pivotState_ = -1;
    }
  }
  pivot = pivot_;
  return pivotState_ == 1;
}

void AppendFieldText(std::string& out, const uint8_t* record, uint16_t recordLength,
                     const TFieldRec& field, const ExportOptions& options, TDEInfoRec& db) {
  TFieldDecoder decoder(options, db);
  TTextBuffer text;
  decoder.Append(text, record, recordLength, field);
  out.append(text.Data(), text.Size());
}
