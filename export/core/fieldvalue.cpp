// Field value decoding: turns the stored bytes of one field into its column text.
#include "export/core/fieldvalue.h"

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
#include "export/core/columnplan.h"
#include "export/core/numberformat.h"
#include "export/core/storeddecoder.h"

namespace {

// Callers split a four-digit year into year / 100 and year % 100, so 1987 is written as the pairs
// 19 and 87; day and month are written the same way.
void PutTwoDigits(char* p, int v) { digits::PutPair(p, static_cast<uint32_t>(v)); }

// The sign is written always and kept only for a negative value: no branch
// on the sign, which is as good as random in a column of amounts.
inline char* PutSigned(char* p, int64_t v) {
  *p = '-';
  // For -42 the '-' stays and p moves past it before the digits of 42 are written. For 42, p stays
  // put and the digits overwrite the '-'. Taking the magnitude as 0 minus the unsigned value lets
  // the lowest int64_t convert without signed overflow.
  p += v < 0 ? 1 : 0;
  return digits::Put64(p, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

// These are the kinds whose null is written as 0 under TNullNumber::Zero. A null of any other
// kind, such as a date or a text, leaves its column empty between the delimiters.
bool IsNumberColumn(TColumnKind kind) {
  using K = TColumnKind;
  switch (kind) {
    case K::NumberNullOnly:
    case K::Integer1:
    case K::Integer2:
    case K::Integer4:
    case K::Integer8:
    case K::Fixed4:
    case K::Fixed8:
    case K::Exponent4:
    case K::Exponent8: return true;
    default: return false;
  }
}

}  // namespace

// The original's texts of the values the decoding hands over, written at `P`.
struct TFieldDecoder::TSink {
  TFieldDecoder& D;
  TTextBuffer& Out;
  char* P;
  size_t MaxText;

  void Null(const TColumnPlan& plan) {
    if (D.options_.NullNumber == TNullNumber::Zero && IsNumberColumn(plan.Kind)) *P++ = '0';
  }
  // In double quotes, unchanged; the column's room holds size + 2 bytes.
  void Text(const TColumnPlan&, const TStoredText& text) {
    *P++ = '"';
    P += text.CopyTo(P);
    *P++ = '"';
  }
  void Integer(const TColumnPlan&, int64_t v) { P = PutSigned(P, v); }
  void Fixed(const TColumnPlan& plan, double v) { P = PutFixedInline(P, v, plan.Decimals, plan.Width); }
  void Real(const TColumnPlan& plan, double v) {
    // A real value in a Fixed column keeps the plan's decimals. Every other kind reaching here is
    // written in exponent form within plan.Width.
    if (plan.Kind == TColumnKind::Fixed4 || plan.Kind == TColumnKind::Fixed8) {
      P = PutFixedInline(P, v, plan.Decimals, plan.Width);
    } else {
      P = PutExponentInline(P, v, plan.Width);
    }
  }
  void Date(const TColumnPlan& plan, int year, int month, int day) {
    // A day count becomes the locale's short date text through PutDayCount, which may need more
    // room than the line reserved, hence Out and MaxText. Other dates are built as day, month and
    // year pairs, so 5 March 1987 gives "05031987", and PutDatePairs orders them.
    if (plan.Kind == TColumnKind::DayCount) {
      P = D.PutDayCount(Out, P, year, month, day, MaxText);
      return;
    }
    char chars[8];
    PutTwoDigits(chars, day);
    PutTwoDigits(chars + 2, month);
    PutTwoDigits(chars + 4, year / 100);
    PutTwoDigits(chars + 6, year % 100);
    P = D.PutDatePairs(P, chars);
  }
  // The stored characters are already in the same day, month, year-pair layout that Date builds.
  void OddDate(const TColumnPlan&, const TOddDate& date) { P = D.PutDatePairs(P, date.Chars); }
  void Time(const TColumnPlan&, int hour, int minute, int second) {
    digits::PutIsoTime(P, hour, minute, second);
    // The ISO time has a fixed width of eight characters (hh:mm:ss), so P is advanced by hand.
    P += 8;
  }
  // The stored characters unchanged: hours, minutes and seconds as DataEase stores them.
  void OddTime(const TColumnPlan&, const uint8_t* p) {
    const char buf[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':', static_cast<char>(p[2]),
                         static_cast<char>(p[3]), ':', static_cast<char>(p[4]), static_cast<char>(p[5])};
    std::memcpy(P, buf, sizeof buf);
    P += sizeof buf;
  }
  void Choice(const TColumnPlan&, uint8_t, std::string_view text) {
    std::memcpy(P, text.data(), text.size());
    P += text.size();
  }
  void BeyondChoices(const TColumnPlan&, uint8_t c) {
    // A choice number past the defined texts becomes "Choice_" and the number, so 7 gives
    // "Choice_7".
    std::memcpy(P, "Choice_", 7);
    P = digits::Put32(P + 7, c);
  }
  // A year that cannot be read is "Error"; every other value without a
  // reading gives nothing.
  void Unreadable(const TColumnPlan& plan, const TUnreadable& value) {
    if (value.Why == TUnreadableWhy::Year) {
      std::memcpy(P, "Error", 5);
      P += 5;
    } else if (plan.Kind == TColumnKind::EmptyText) {
      P[0] = '"';
      P[1] = '"';
      P += 2;
    }
  }
};

// The date layout is not learnt here. It is learnt on the first day count, or earlier by
// PrepareCopies.
TFieldDecoder::TFieldDecoder(const ExportOptions& options, TDEInfoRec& db)
    : options_(options),
      db_(db),
      dayCounts_(StoresDayCounts(db.Version())),
      outputOrder_(stored::OrderLetter(options.OutputDates)),
      context_(options.StoredDateOrder, db) {}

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
  // Each column gets its own room plus one byte for a delimiter, so columns of 10 and 5 give 17,
  // one byte more than the longest line needs.
  for (const TColumnPlan& column : columns) line.MaxText += column.MaxText + 1;
  return line;
}

// The text of one column, inlined into the loop over a record's columns.
[[gnu::always_inline]] inline char* TFieldDecoder::PutValue(TTextBuffer& out, char* dest, const uint8_t* record,
                                                            const TColumnPlan& column, size_t maxText) {
  // The sink is made for each value around `dest`. DecodeColumn calls one of its methods, which
  // moves P, and the new end is returned.
  TSink sink{*this, out, dest, maxText};
  DecodeColumn(record, column, context_, sink);
  return sink.P;
}

char* TFieldDecoder::PutColumns(TTextBuffer& out, char* p, const uint8_t* record, const TColumnPlan* columns,
                                size_t count, char delimiter, size_t maxText) {
  for (size_t i = 0; i < count; ++i) {
    // A delimiter goes before every column except the first, so a line never ends with one.
    if (i != 0) *p++ = delimiter;
    p = PutValue(out, p, record, columns[i], maxText);
  }
  return p;
}

void TFieldDecoder::Append(TTextBuffer& out, const uint8_t* record, const TColumnPlan& column) {
  // Room for the column's worst case is reserved, and CommitTo keeps only the bytes up to the
  // returned end.
  char* p = out.Reserve(column.MaxText);
  out.CommitTo(PutValue(out, p, record, column, column.MaxText));
}

void TFieldDecoder::AppendLine(TTextBuffer& out, const uint8_t* record, const TColumnPlan* columns,
                               size_t count, char delimiter) {
  size_t maxText = 0;
  // This is the same sum that PlanLine stores, made here for columns that have no TLinePlan.
  for (size_t i = 0; i < count; ++i) maxText += columns[i].MaxText + 1;
  char* p = out.Reserve(maxText);
  out.CommitTo(PutColumns(out, p, record, columns, count, delimiter, maxText));
}

void TFieldDecoder::AppendLine(TTextBuffer& out, const uint8_t* record, const TLinePlan& line) {
  char* p = out.Reserve(line.MaxText);
  out.CommitTo(PutColumns(out, p, record, line.Columns.data(), line.Columns.size(), line.Delimiter,
                          line.MaxText));
}

char* TFieldDecoder::PutDayCount(TTextBuffer& out, char* p, int year, int month, int day, size_t maxText) {
  // Once a layout is learnt and fits lastDateText_, each day count copies the template and
  // overwrites its four pairs, with no comparison against the cached day.
  if (dateFits_) {
    // The learnt layout, its digits written in place.
    std::memcpy(p, lastDateText_, sizeof lastDateText_);
    PutTwoDigits(p + dayAt_, day);
    PutTwoDigits(p + monthAt_, month);
    PutTwoDigits(p + yearAt_, year / 100);
    PutTwoDigits(p + yearAt_ + 2, year % 100);
    return p + lastDate_.size();
  }
  // The date is packed into one number, so 5 March 1987 gives 19870305, and a run of equal dates
  // reuses lastDate_ without formatting again.
  const int32_t key = year * 10000 + month * 100 + day;
  if (key != lastDay_) {
    // dateLayoutState_ is 0 when not yet tried, 1 when a layout was learnt and -1 when learning
    // failed. At -1 the platform formats every new date in full.
    if (dateLayoutState_ == 0) LearnDateLayout();
    if (dateLayoutState_ == 1) {
      PutTwoDigits(&lastDate_[dayAt_], day);
      PutTwoDigits(&lastDate_[monthAt_], month);
      PutTwoDigits(&lastDate_[yearAt_], year / 100);
      PutTwoDigits(&lastDate_[yearAt_ + 2], year % 100);
    } else {
      lastDate_ = plat::FormatShortDate(year, month, day);
    }
    lastDay_ = key;
    // Learning just now may have set dateFits_, and the call then goes through the fast path once.
    if (dateFits_) return PutDayCount(out, p, year, month, day, maxText);  // learnt just now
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
  // Year, month and day must each occur exactly once, or their positions would be ambiguous.
  if (probe.find("11", monthAt + 1) != std::string::npos || probe.find("22", dayAt + 1) != std::string::npos ||
      probe.find("2033", yearAt + 1) != std::string::npos) {
    return;
  }
  // Two ranges are apart when they do not overlap. For "22/11/2033" the day is at 0, the month at
  // 3 and the year at 6, all apart.
  auto apart = [](size_t a, size_t aLen, size_t b, size_t bLen) { return a + aLen <= b || b + bLen <= a; };
  if (!apart(yearAt, 4, monthAt, 2) || !apart(yearAt, 4, dayAt, 2) || !apart(monthAt, 2, dayAt, 2)) return;
  lastDate_ = probe;
  lastDay_ = 0;  // the text no longer belongs to a day count
  dayAt_ = dayAt;
  monthAt_ = monthAt;
  yearAt_ = yearAt;
  // These checks reject locales that drop leading zeros or shorten the year. A locale writing 2
  // January 1999 as "2/1/1999" would not match the template filled with "02", "01" and "1999".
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
  // A template too long for lastDateText_ still counts as learnt. The slow path then writes the
  // pairs into lastDate_ whenever the day changes.
  dateFits_ = lastDate_.size() <= sizeof lastDateText_;
  if (dateFits_) std::memcpy(lastDateText_, lastDate_.data(), lastDate_.size());
}

char* TFieldDecoder::PutDatePairs(char* dest, const char* c) const {
  // The pairs arrive as built by Date: day, month, then the two year halves. 'A' puts the month
  // first, 'M' the year first, and any other letter the day first. Each order gives ten
  // characters, so "05031987" becomes 03/05/1987 under 'A' and 1987/03/05 under 'M'.
  const char d0 = c[0], d1 = c[1], m0 = c[2], m1 = c[3];
  switch (outputOrder_) {
    case 'A': {
      const char t[10] = {m0, m1, '/', d0, d1, '/', c[4], c[5], c[6], c[7]};
      std::memcpy(dest, t, sizeof t);
      break;
    }
    case 'M': {
      const char t[10] = {c[4], c[5], c[6], c[7], '/', m0, m1, '/', d0, d1};
      std::memcpy(dest, t, sizeof t);
      break;
    }
    default: {
      const char t[10] = {d0, d1, '/', m0, m1, '/', c[4], c[5], c[6], c[7]};
      std::memcpy(dest, t, sizeof t);
      break;
    }
  }
  return dest + 10;
}

void TFieldDecoder::PrepareCopies(const TLinePlan& line) {
  context_.PrepareCopies(line.Columns.data(), line.Columns.size());
  for (const TColumnPlan& column : line.Columns) {
    // Learning before the first record lets PutDayCount take its fast path from the first day
    // count on.
    if (column.Kind == TColumnKind::DayCount && dateLayoutState_ == 0) LearnDateLayout();
  }
}

void AppendFieldText(std::string& out, const uint8_t* record, uint16_t recordLength,
                     const TFieldRec& field, const ExportOptions& options, TDEInfoRec& db) {
  // A fresh decoder is built for each call, so a learnt date layout is not kept between calls.
  TFieldDecoder decoder(options, db);
  TTextBuffer text;
  decoder.Append(text, record, recordLength, field);
  out.append(text.Data(), text.Size());
}
