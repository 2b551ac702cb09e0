// The text of one field of one record.
#pragma once

#include <cstdint>
#include <string>

#include "exportoptions.h"

class TDEInfoRec;
class TFieldRec;

// Appends the column text of `field` in `record` (of `recordLength` bytes) to `out`.
// A field reaching past the record writes an empty value ("" for text fields).
void AppendFieldText(std::string& out, const uint8_t* record, uint16_t recordLength,
                     const TFieldRec& field, const ExportOptions& options, TDEInfoRec& db);

// The decoder of one export: the options, the database, and what is worth
// keeping from one value to the next (the century pivot once it has been
// asked for, the text of the last day-count date). Gives the same texts as
// AppendFieldText. Keeps references to `options` and `db`.
class TFieldDecoder {
 public:
  TFieldDecoder(const ExportOptions& options, TDEInfoRec& db);

  // As AppendFieldText; appends once to `out`.
  void Append(std::string& out, const uint8_t* record, uint16_t recordLength,
              const TFieldRec& field);

 private:
  void AppendNumber(std::string& out, const uint8_t* p, const TFieldRec& field);
  void AppendDayCount(std::string& out, int32_t dayCount);
  void AppendTextDate(std::string& out, const uint8_t* p);
  // The century pivot, asked for once; false when reading it failed.
  bool Pivot(int& pivot);

  const ExportOptions& options_;
  TDEInfoRec& db_;
  bool dayCounts_;  // the database stores dates of SubType 1 as day counts
  char storedOrder_;
  char outputOrder_;
  int pivotState_ = 0;  // 0 not asked yet, 1 known, -1 reading failed
  int pivot_ = 0;
  int32_t lastDayCount_ = 0;
  std::string lastDate_;
};
