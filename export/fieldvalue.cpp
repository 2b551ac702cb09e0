// Field value decoding: turns the stored bytes of one field into its column text.
#include "export/fieldvalue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/catalog.h"
#include "delib/definitionreaders.h"
#include "delib/settings.h"
#include "export/columnplan.h"
#include "export/numberformat.h"
#include "export/storeddate.h"
#include "export/storedvalue.h"

namespace {

using storedvalue::kDayCountSize;
using storedvalue::kTextDateSize;
using storedvalue::kTimeSize;

using storeddate::CivilFromDays;

// The same for the serials of the years 1 to 9999 (z + 719468 is then
// positive), in 32-bit arithmetic with multiplications only: Neri and
// Schneider's Euclidean affine form of the calendar, years starting in March.
inline void CivilFromDays32(int32_t serial, int& year, int& month, int& day) {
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

using storeddate::AfterZeroZero;
using storeddate::ReadYearPair;

using storedvalue::StoredDouble;
using storedvalue::StoredSingle;

void PutTwoDigits(char* p, int v) { digits::PutPair(p, static_cast<uint32_t>(v)); }

// The sign is written always and kept only for a negative value: no branch
// on the sign, which is as good as random in a column of amounts.
inline char* PutSigned(char* p, int64_t v) {
  *p = '-';
  p += v < 0 ? 1 : 0;
  return digits::Put64(p, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

inline char* PutSigned32(char* p, int32_t v) {
  *p = '-';
  p += v < 0 ? 1 : 0;
  return digits::Put32(p, v < 0 ? 0 - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
}

// The stored characters of a text field up to the first NUL, in double quotes,
// unchanged; `dest` has room for size + 2 bytes. Eight bytes at a time, the
// last eight overlapping when the size is no multiple of eight; the lowest
// marked byte of (w - 0x01..01) & ~w & 0x80..80 is the first NUL of w. The
// length is the least of the NUL positions found and the size: no branch on
// where the text ends.
inline char* PutText(char* dest, const uint8_t* p, size_t size) {
  *dest++ = '"';
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8) {
      constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
      size_t len = size;
      for (size_t at = 0;; at += 8) {
        if (at + 8 > size) at = size - 8;
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        std::memcpy(dest + at, &w, 8);
        const uint64_t zeros = (w - kOnes) & ~w & kHighs;
        const size_t nul = zeros != 0 ? at + static_cast<size_t>(std::countr_zero(zeros) >> 3) : size;
        len = nul < len ? nul : len;
        if (at + 8 == size) break;
      }
      dest[len] = '"';
      return dest + len + 1;
    }
  }
  size_t len = 0;
  while (len < size && p[len] != 0) {
    dest[len] = static_cast<char>(p[len]);
    ++len;
  }
  dest[len] = '"';
  return dest + len + 1;
}

}  // namespace

TFieldDecoder::TFieldDecoder(const ExportOptions& options, TDEInfoRec& db)
    : options_(options),
      db_(db),
      dayCounts_(storedvalue::StoresDayCounts(db.Version())),
      storedOrder_(storeddate::OrderLetter(options.StoredDateOrder)),
      outputOrder_(storeddate::OrderLetter(options.OutputDates)) {}

TLinePlan TFieldDecoder::PlanLine(const std::vector<const TFieldRec*>& fields, uint16_t recordLength,
                                  char delimiter) const {
  std::vector<TColumnPlan> columns;
  for (const TFieldRec* field : fields) columns.push_back(Plan(*field, recordLength));
  return PlanLine(columns, delimiter);
}

TLinePlan TFieldDecoder::PlanLine(const std::vector<TColumnPlan>& columns, char delimiter) {
  TLinePlan line;
  line.Delimiter = delimiter;
  line.Columns = columns;
  for (const TColumnPlan& column : columns) line.MaxText += column.MaxText + 1;
  return line;
}

// The text of one column, inlined into the loop over a record's columns.
[[gnu::always_inline]] inline char* TFieldDecoder::PutValue(TTextBuffer& out, char* dest, const uint8_t* record,
                                                            const TColumnPlan& column, size_t maxText) {
  const uint8_t* p = record + column.Offset;
  using namespace storedvalue;
  const bool zeroForNull = options_.NullNumber == TNullNumber::Zero;
  auto null = [&]() {
    if (zeroForNull) *dest++ = '0';
    return dest;
  };
  switch (column.Kind) {
    case TColumnKind::Empty:
      return dest;
    case TColumnKind::EmptyText:
      dest[0] = '"';
      dest[1] = '"';
      return dest + 2;
    case TColumnKind::Text:
      return PutText(dest, p, column.Size);
    case TColumnKind::NumberNullOnly:
      return IsNullOfSize(p, column.Size) ? null() : dest;  // no decoding for this size
    case TColumnKind::Integer1:
      if (IsNull1(p)) return null();
      return digits::Put32(dest, p[0]);
    case TColumnKind::Integer2:
      if (IsNull2(p)) return null();
      return digits::Put32(dest, LE16(p));  // not sign-extended
    case TColumnKind::Integer4:
      if (IsNull4(p)) return null();
      return PutSigned32(dest, static_cast<int32_t>(LE32(p)));
    case TColumnKind::Integer8: {
      if (IsNull8(p)) return null();
      // Truncated toward zero; a value without a 64-bit integer has no text.
      const double d = StoredDouble(p);
      if (FitsInteger8(d)) return PutSigned(dest, static_cast<int64_t>(d));
      return dest;
    }
    case TColumnKind::Fixed4:
      if (IsNull4(p)) return null();
      return PutFixedInline(dest, StoredSingle(p), column.Decimals, column.Width);
    case TColumnKind::Exponent4:
      if (IsNull4(p)) return null();
      return PutExponentInline(dest, StoredSingle(p), column.Width);
    case TColumnKind::Fixed8:
      if (IsNull8(p)) return null();
      return PutFixedInline(dest, StoredDouble(p), column.Decimals, column.Width);
    case TColumnKind::Exponent8:
      if (IsNull8(p)) return null();
      return PutExponentInline(dest, StoredDouble(p), column.Width);
    case TColumnKind::TextDate:
      return PutTextDate(dest, p);
    case TColumnKind::DayCount:
      return PutDayCount(out, dest, static_cast<int32_t>(LE32(p)), maxText);
    case TColumnKind::Time: {
      if (IsNullTime(p)) return dest;
      const char buf[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':',
                           static_cast<char>(p[2]), static_cast<char>(p[3]), ':',
                           static_cast<char>(p[4]), static_cast<char>(p[5])};
      std::memcpy(dest, buf, sizeof buf);
      return dest + sizeof buf;
    }
    case TColumnKind::Choice: {
      const uint8_t c = p[0];
      const std::vector<std::string>& choices = column.Field->Choices;
      if (c < choices.size()) {
        std::memcpy(dest, choices[c].data(), choices[c].size());
        return dest + choices[c].size();
      }
      std::memcpy(dest, "Choice_", 7);
      return digits::Put32(dest + 7, c);
    }
  }
  return dest;
}

char* TFieldDecoder::PutColumns(TTextBuffer& out, char* p, const uint8_t* record, const TColumnPlan* columns,
                                size_t count, char delimiter, size_t maxText) {
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) *p++ = delimiter;
    p = PutValue(out, p, record, columns[i], maxText);
  }
  return p;
}

void TFieldDecoder::Append(TTextBuffer& out, const uint8_t* record, const TColumnPlan& column) {
  char* p = out.Reserve(column.MaxText);
  out.CommitTo(PutValue(out, p, record, column, column.MaxText));
}

void TFieldDecoder::AppendLine(TTextBuffer& out, const uint8_t* record, const TColumnPlan* columns,
                               size_t count, char delimiter) {
  size_t maxText = 0;
  for (size_t i = 0; i < count; ++i) maxText += columns[i].MaxText + 1;
  char* p = out.Reserve(maxText);
  out.CommitTo(PutColumns(out, p, record, columns, count, delimiter, maxText));
}

void TFieldDecoder::AppendLine(TTextBuffer& out, const uint8_t* record, const TLinePlan& line) {
  char* p = out.Reserve(line.MaxText);
  out.CommitTo(PutColumns(out, p, record, line.Columns.data(), line.Columns.size(), line.Delimiter,
                          line.MaxText));
}

char* TFieldDecoder::PutDayCount(TTextBuffer& out, char* p, int32_t dayCount, size_t maxText) {
  if (dayCount == 0) return p;
  int64_t serial;
  if (!storeddate::DayCountSerial(dayCount, serial)) return p;  // outside the years 1 to 9999
  if (dateFits_) {
    // The learnt layout, its digits written in place.
    int year, month, day;
    CivilFromDays32(static_cast<int32_t>(serial), year, month, day);
    std::memcpy(p, lastDateText_, sizeof lastDateText_);
    PutTwoDigits(p + dayAt_, day);
    PutTwoDigits(p + monthAt_, month);
    PutTwoDigits(p + yearAt_, year / 100);
    PutTwoDigits(p + yearAt_ + 2, year % 100);
    return p + lastDate_.size();
  }
  if (dayCount != lastDayCount_) {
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
    if (dateFits_) return PutDayCount(out, p, dayCount, maxText);  // learnt just now
  }
  if (lastDate_.size() <= kDateRoom) {
    std::memcpy(p, lastDate_.data(), lastDate_.size());
    return p + lastDate_.size();
  }
  // Longer than the room the line gave it: the line so far, the date, fresh room.
  out.CommitTo(p);
  out.Append(lastDate_.data(), lastDate_.size());
  return out.Reserve(maxText);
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
  dateFits_ = lastDate_.size() <= sizeof lastDateText_;
  if (dateFits_) std::memcpy(lastDateText_, lastDate_.data(), lastDate_.size());
}

char* TFieldDecoder::PutTextDate(char* dest, const uint8_t* p) {
  const storeddate::TDatePairs pairs = storeddate::DatePairs(p, storedOrder_);
  const uint8_t* const dayPair = pairs.Day;
  const uint8_t* const monthPair = pairs.Month;
  const uint8_t* const yearPair = pairs.Year;
  if (!AfterZeroZero(dayPair) || !AfterZeroZero(monthPair)) return dest;  // no date
  int year = 0;
  int pivot = pivot_;
  const unsigned tens = yearPair[0] - 0u - '0', units = yearPair[1] - 0u - '0';
  const bool plain = tens <= 9 && units <= 9;  // two digits: what the parser would make of them
  if (plain) year = static_cast<int>(tens * 10 + units);
  if ((!plain && !ReadYearPair(yearPair, year)) || (pivotState_ != 1 && !Pivot(pivot))) {
    std::memcpy(dest, "Error", 5);
    return dest + 5;
  }
  const char century = year < pivot ? '0' : '9';
  const char centuryLead = year < pivot ? '2' : '1';
  const char d0 = static_cast<char>(dayPair[0]), d1 = static_cast<char>(dayPair[1]);
  const char m0 = static_cast<char>(monthPair[0]), m1 = static_cast<char>(monthPair[1]);
  const char y0 = static_cast<char>(yearPair[0]), y1 = static_cast<char>(yearPair[1]);
  char* const buf = dest;
  switch (outputOrder_) {
    case 'A': {
      const char t[10] = {m0, m1, '/', d0, d1, '/', centuryLead, century, y0, y1};
      std::memcpy(buf, t, sizeof t);
      break;
    }
    case 'M': {
      const char t[10] = {centuryLead, century, y0, y1, '/', m0, m1, '/', d0, d1};
      std::memcpy(buf, t, sizeof t);
      break;
    }
    default: {
      const char t[10] = {d0, d1, '/', m0, m1, '/', centuryLead, century, y0, y1};
      std::memcpy(buf, t, sizeof t);
      break;
    }
  }
  return dest + 10;
}

void TFieldDecoder::PrepareCopies(const TLinePlan& line) {
  for (const TColumnPlan& column : line.Columns) {
    if (column.Kind == TColumnKind::TextDate) {
      int pivot;
      Pivot(pivot);
    } else if (column.Kind == TColumnKind::DayCount && dateLayoutState_ == 0) {
      LearnDateLayout();
    }
  }
}

bool AskCenturyPivot(TDEInfoRec& db, int& state, int& pivot) {
  if (state == 0) {
    try {
      pivot = CenturyPivot(db);
      state = 1;
    } catch (const EInOutError&) {
      state = -1;
    } catch (const ERangeError&) {
      state = -1;
    } catch (const EDELibError&) {
      state = -1;
    }
  }
  return state == 1;
}

bool TFieldDecoder::Pivot(int& pivot) {
  const bool known = AskCenturyPivot(db_, pivotState_, pivot_);
  pivot = pivot_;
  return known;
}

void AppendFieldText(std::string& out, const uint8_t* record, uint16_t recordLength,
                     const TFieldRec& field, const ExportOptions& options, TDEInfoRec& db) {
  TFieldDecoder decoder(options, db);
  TTextBuffer text;
  decoder.Append(text, record, recordLength, field);
  out.append(text.Data(), text.Size());
}
