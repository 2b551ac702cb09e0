// The first records of a form as the export writes them, read on demand: the
// desktop's preview. The texts come from the export's own writer: the
// original's decoder and plan, or the lossless text writer (code page
// conversion, RFC 4180 quoting, ISO dates, the deleted column), so a preview
// shows exactly what the output file will hold. For an SQL format it shows the
// values as the lossless delimited text writes them (UTF-8, ISO dates).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/core/exportoptions.h"

class TDEInfoRec;
class TFieldDecoder;
class TFieldRec;
class TDataFileReader;
class TLosslessTextWriter;
class TRecordDecoder;
struct TFormColumns;
struct TLinePlan;

class TFormPreview {
 public:
  // Prepares the form named by `tableEntry` (as ExportForm takes it) of `db`
  // with `options`; reads no record yet. An error of the definition readers
  // passes out, as it does from ExportForm. A form the database lacks, or a
  // data file that cannot be opened, gives no rows and says why in Problem.
  // Keeps a reference to `db`.
  TFormPreview(const std::string& tableEntry, TDEInfoRec& db, ExportOptions options);
  ~TFormPreview();
  TFormPreview(const TFormPreview&) = delete;
  TFormPreview& operator=(const TFormPreview&) = delete;

  // The column names as the heading line writes them, qualifiers included.
  const std::vector<std::string>& Headings() const { return headings_; }
  // Reads records until `wanted` more rows are taken or the data ends;
  // returns the number of rows added.
  size_t Fetch(size_t wanted);
  // The rows taken so far: the column texts of each record, as written.
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
  // True when no record is left to read.
  bool AtEnd() const { return next_ >= recordCount_; }
  // Records read from the data file so far, taken or not.
  long long RecordsRead() const { return next_; }
  // The records to read: the dictionary's count for the form, or fewer when
  // the data file ends early; none when the selection takes no record.
  long long RecordCount() const { return recordCount_; }
  // True when the cells are an SQL format's values shown as delimited text.
  bool SqlValues() const { return sqlValues_; }
  // Why there are no rows to read, or empty.
  const std::string& Problem() const { return problem_; }

 private:
  ExportOptions options_;
  std::unique_ptr<TFieldDecoder> decoder_;  // refers to options_
  std::unique_ptr<TLinePlan> plan_;
  std::unique_ptr<TFormColumns> columns_;  // the form's column plan
  // The lossless path: the record decoder and the writer collecting cells.
  std::unique_ptr<TRecordDecoder> values_;
  std::unique_ptr<TLosslessTextWriter> writer_;
  std::vector<std::string> cells_;
  bool sqlValues_ = false;
  std::unique_ptr<TDataFileReader> data_;
  std::vector<std::string> headings_;
  std::vector<std::vector<std::string>> rows_;
  // Records are read a block at a time: `block_` holds `blockRecords_` whole
  // records from record number `blockFirst_` on.
  std::vector<uint8_t> block_;
  size_t recordLength_ = 0;
  long long blockFirst_ = 0;
  long long blockRecords_ = 0;
  char selection_ = 'L';
  long long recordCount_ = 0;
  long long next_ = 0;
  std::string problem_;
};
