// The text of one field of one record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/core/columnplan.h"
#include "export/core/exportoptions.h"
#include "export/core/storeddecoder.h"
#include "export/core/textbuffer.h"

class TDEInfoRec;
class TFieldRec;

// Appends the column text of `field` in `record` (of `recordLength` bytes) to `out`.
// A field reaching past the record writes an empty value ("" for text fields).
void AppendFieldText(std::string& out, const uint8_t* record, uint16_t recordLength,
                     const TFieldRec& field, const ExportOptions& options, TDEInfoRec& db);

// The columns of one record line, planned once per export.
struct TLinePlan {
  std::vector<TColumnPlan> Columns;
  char Delimiter = ',';
  size_t MaxText = 0;  // the longest line the columns can give, without the line end
};

// The original text's sink of the one decoding (storeddecoder.h): the
// options, the database, and what is worth keeping from one value to the next
// (the century pivot once it has been asked for, where the short date format
// puts its digits, the text of the last day-count date). Gives the same texts
// as AppendFieldText. Keeps references to `options` and `db`.
class TFieldDecoder {
 public:
  TFieldDecoder(const ExportOptions& options, TDEInfoRec& db);

  // PlanColumn for this database.
  TColumnPlan Plan(const TFieldRec& field, uint16_t recordLength) const {
    return PlanColumn(field, recordLength, dayCounts_);
  }
  // The plans of `fields` in that order, `delimiter` between two columns.
  TLinePlan PlanLine(const std::vector<const TFieldRec*>& fields, uint16_t recordLength, char delimiter) const;
  // The line of columns planned already (a form's TFormColumns::Plans).
  static TLinePlan PlanLine(const std::vector<TColumnPlan>& columns, char delimiter);
  // Appends the column text of one record (of the length planned for) to `out`.
  void Append(TTextBuffer& out, const uint8_t* record, const TColumnPlan& column);
  // As AppendFieldText, into `out`.
  void Append(TTextBuffer& out, const uint8_t* record, uint16_t recordLength,
              const TFieldRec& field) {
    Append(out, record, Plan(field, recordLength));
  }
  // The columns of one record, `delimiter` between two of them; no line end.
  void AppendLine(TTextBuffer& out, const uint8_t* record, const TColumnPlan* columns, size_t count,
                  char delimiter);
  // The same for a planned line: one capacity check for the whole line.
  void AppendLine(TTextBuffer& out, const uint8_t* record, const TLinePlan& line);
  // Asks now for what the columns of `line` would ask for on their first value
  // (the century pivot, the short date format's layout), so that copies of the
  // decoder can run on other threads without touching the database.
  void PrepareCopies(const TLinePlan& line);

 private:
  // The columns' texts at `p`, which has room for `maxText` bytes; returns the
  // end. A text longer than its room (a day-count date in a long locale format)
  // commits the line so far to `out` and carries on in fresh room.
  char* PutColumns(TTextBuffer& out, char* p, const uint8_t* record, const TColumnPlan* columns, size_t count,
                   char delimiter, size_t maxText);
  char* PutValue(TTextBuffer& out, char* p, const uint8_t* record, const TColumnPlan& column, size_t maxText);
  char* PutDayCount(TTextBuffer& out, char* p, int year, int month, int day, size_t maxText);
  // A text date's pairs in the order of OutputDates: day, month and the four year characters.
  char* PutDatePairs(char* p, const char* chars) const;
  struct TSink;
  // Learns where the short date format puts day, month and year, so that
  // day-count dates need no call of the locale each.
  void LearnDateLayout();

  const ExportOptions& options_;
  TDEInfoRec& db_;
  bool dayCounts_;  // the database stores dates of SubType 1 as day counts
  char outputOrder_;
  TDecodeContext context_;
  int32_t lastDay_ = 0;  // the last day-count date: year * 10000 + month * 100 + day
  std::string lastDate_;
  bool dateFits_ = false;       // the learnt layout's text fits lastDateText_
  char lastDateText_[16] = {};  // then the text of the last day-count date, copied whole
  int dateLayoutState_ = 0;  // 0 not learnt yet, 1 learnt, -1 ask the locale every time
  size_t dayAt_ = 0, monthAt_ = 0, yearAt_ = 0;  // digits of lastDate_ once learnt
};
