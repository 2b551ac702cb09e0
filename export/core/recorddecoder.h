// The typed decoding of records: one value per column (value.h), knowing
// nothing of output formats. A sink of the one decoding (storeddecoder.h)
// that fills values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/core/columnplan.h"
#include "export/core/storeddecoder.h"
#include "export/core/value.h"

class TDEInfoRec;
class TFieldRec;

// Decodes the records of one form. Keeps a reference to `db` (the century
// pivot is asked for on the first text date) and pointers to `fields`, which
// must outlive it.
class TRecordDecoder {
 public:
  // `storedDateOrder`: 'B', 'A' or 'M', the order of the pairs of stored text
  // dates (any other letter counts as 'B').
  TRecordDecoder(const std::vector<const TFieldRec*>& fields, uint16_t recordLength, char storedDateOrder,
                 TDEInfoRec& db);
  // The same for columns planned already (a form's TFormColumns::Plans).
  TRecordDecoder(const std::vector<TColumnPlan>& plans, char storedDateOrder, TDEInfoRec& db);

  size_t ColumnCount() const { return plans_.size(); }
  // The values of the columns of `record` (recordLength bytes), valid until the
  // next call; their Bytes point into `record` or into the decoder.
  const TValue* Decode(const uint8_t* record);
  // One column alone.
  TValue DecodeColumn(const uint8_t* record, size_t column);
  // Asks now for the century pivot when a column would ask for it on its first
  // value, so that copies of the decoder can run on other threads without
  // touching the database.
  void PrepareCopies();
  // The plans of the columns, in order.
  const std::vector<TColumnPlan>& Plans() const { return plans_; }
  // The context of the decoding, for a writer that decodes columns itself.
  TDecodeContext& Context() { return context_; }

 private:
  TValue DecodeOne(const uint8_t* record, const TColumnPlan& column, std::string& scratch);

  TDecodeContext context_;
  std::vector<TColumnPlan> plans_;
  std::vector<TValue> values_;
  std::vector<std::string> scratch_;  // per column: texts the decoder makes ("Choice_7")
};
