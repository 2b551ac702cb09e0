// Field value decoding: turns the stored bytes of one field into its column text.
#include "fieldvalue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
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

const int64_t kDay1776 = DaysFromCivil(1776, 1, 1);
const int64_t kFirstDay = DaysFromCivil(1, 1, 1);
const int64_t kLastDay = DaysFromCivil(9999, 12, 31);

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

void AppendInteger(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

}  // namespace

TFieldDecoder::TFieldDecoder(const ExportOptions& options, TDEInfoRec& db)
    : options_(options),
      db_(db),
      dayCounts_(db.Version() >= 5),
      storedOrder_(OrderLetter(options.StoredDateOrder)),
      outputOrder_(OrderLetter(options.OutputDates)) {}

void TFieldDecoder::Append(std::string& out, const uint8_t* record, uint16_t recordLength,
                           const TFieldRec& field) {
  // The bytes a decoding reads: the stored size, or what the kind needs when
  // a damaged definition gives it fewer. They must lie inside the record.
  size_t need = field.StoredSize;
  switch (field.FieldType) {
    case kFieldDate:
      need = std::max(need, dayCounts_ && field.SubType == 1 ? kDayCountSize : kTextDateSize);
      break;
    case kFieldTime:
      need = std::max(need, kTimeSize);
      break;
    case kFieldChoice:
      need = std::max<size_t>(need, 1);
      break;
    default:
      break;
  }
  const bool inside = static_cast<size_t>(field.RecordOffset) + need <= recordLength;
  const uint8_t* p = record + field.RecordOffset;

  switch (field.FieldType) {
    case kFieldText1:
    case kFieldText2: {
      // The stored characters up to the first NUL, in double quotes, unchanged.
      size_t len = 0;
      if (inside) {
        const void* nul = std::memchr(p, 0, field.StoredSize);
        len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : field.StoredSize;
      }
      char buf[258];
      buf[0] = '"';
      if (len != 0) std::memcpy(buf + 1, p, len);
      buf[len + 1] = '"';
      out.append(buf, len + 2);
      return;
    }
    case kFieldNumber:
      if (inside) AppendNumber(out, p, field);
      return;
    case kFieldDate:
      if (!inside) return;
      if (dayCounts_ && field.SubType == 1) {
        AppendDayCount(out, static_cast<int32_t>(LE32(p)));
      } else {
        AppendTextDate(out, p);
      }
      return;
    case kFieldTime: {
      if (!inside || p[0] == 0) return;
      const char buf[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':',
                           static_cast<char>(p[2]), static_cast<char>(p[3]), ':',
                           static_cast<char>(p[4]), static_cast<char>(p[5])};
      out.append(buf, sizeof buf);
      return;
    }
    case kFieldChoice: {
      if (!inside) return;
      const uint8_t c = p[0];
      if (c < field.Choices.size()) {
        out.append(field.Choices[c]);
      } else {
        char buf[12] = {'C', 'h', 'o', 'i', 'c', 'e', '_'};
        auto res = std::to_chars(buf + 7, buf + sizeof buf, static_cast<unsigned>(c));
        out.append(buf, static_cast<size_t>(res.ptr - buf));
      }
      return;
    }
    default:
      return;  // not decoded: an empty column
  }
}

void TFieldDecoder::AppendNumber(std::string& out, const uint8_t* p, const TFieldRec& field) {
  const size_t size = field.StoredSize;
  if (size == 0) return;
  // No value: every byte 0 but the last, which is 0x80.
  bool null = p[size - 1] == 0x80;
  for (size_t i = 0; null && i + 1 < size; ++i) null = p[i] == 0;
  if (null) {
    if (options_.NullNumber == TNullNumber::Zero) out.push_back('0');
    return;
  }
  if (field.SubType == 0) {
    switch (size) {
      case 1:
      case 2:
      case 4:
        AppendInteger(out, BytesToInt(p, static_cast<int>(size)));
        return;
      case 8: {
        // Truncated toward zero; a value without a 64-bit integer has no text.
        const double d = LEDouble(p);
        if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
          AppendInteger(out, static_cast<int64_t>(d));
        }
        return;
      }
      default:
        return;  // no integer of this size
    }
  }
  double value;
  if (size == 4) {
    value = static_cast<double>(LEFloat(p));
  } else if (size == 8) {
    value = LEDouble(p);
  } else {
    return;  // no floating-point number of this size
  }
  const int width = field.FieldLength;
  if (field.SubType == 1) {
    const int decimals = width - field.IntegerDigits - 1;
    if (decimals >= 0) {
      AppendFixed(out, value, std::min(decimals, kMaxDecimals), width);
      return;
    }
  }
  AppendExponent(out, value, width);
}

void TFieldDecoder::AppendDayCount(std::string& out, int32_t dayCount) {
  // Day 1 is 1 January 1776 and day 365 is 30 December 1776, but day 366 is
  // 1 January 1777: DataEase skips 31 December 1776.
  if (dayCount == 0) return;
  if (dayCount == lastDayCount_) {
    out.append(lastDate_);
    return;
  }
  const int64_t serial = kDay1776 + (dayCount <= 365 ? int64_t{dayCount} - 1 : int64_t{dayCount});
  if (serial < kFirstDay || serial > kLastDay) return;  // outside the years 1 to 9999
  int year, month, day;
  CivilFromDays(serial, year, month, day);
  lastDate_ = plat::FormatShortDate(year, month, day);
  lastDayCount_ = dayCount;
  out.append(lastDate_);
}

void TFieldDecoder::AppendTextDate(std::string& out, const uint8_t* p) {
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
    out.append("Error", 5);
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
  out.append(buf, sizeof buf);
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
  decoder.Append(out, record, recordLength, field);
}
