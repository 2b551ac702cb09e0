// A DataEase database and the rows of one form read for the Python module,
// chunk by chunk, into the columns of TColumnFill. Knows nothing of Python, so
// that the module reads without holding Python's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "delib/catalog.h"
#include "delib/inspection.h"
#include "export/core/columnplan.h"
#include "python/columnfill.h"

class TDataFileReader;
class TRecordDecoder;

// One open database: its dictionary read, the code page of its texts.
class TPyDatabase {
 public:
  // Opens the database of `folder` that `nameOrDictionary` names: a
  // dictionary file of the folder ("rdrraaaa.dbm", case ignored) or the
  // database's name (as --list prints it or as stored); empty: the folder's
  // only database. `codePage` 0: the default of the database's release.
  // Raises EDELibError or EInOutError naming the folder or the file.
  TPyDatabase(const std::string& folder, const std::string& nameOrDictionary, int codePage);

  TDEInfoRec& Db() { return *db_; }
  const std::string& Folder() const { return folder_; }
  int CodePage() const { return codePage_; }
  char StoredDateOrder() const { return storedDateOrder_; }
  const TCodePageConverter& Converter() const { return converter_; }
  std::string Utf8(const std::string& stored) const { return converter_.ToUtf8(stored); }
  // The form named `name` (UTF-8 as listed, or as stored; a-z without case);
  // raises EDELibError naming the database when there is none.
  TFormRec& Form(const std::string& name);
  // The form's columns planned, its definition read (errors name the definition file).
  const TFormColumns& Columns(TFormRec& form);

 private:
  std::string folder_;
  std::unique_ptr<TDEInfoRec> db_;
  int codePage_ = 0;
  char storedDateOrder_ = 'B';
  TCodePageConverter converter_;
  std::vector<std::pair<TFormRec*, std::unique_ptr<TFormColumns>>> planned_;
};

// The kind of DataFrame column a form's column becomes.
TPyColumnKind PyColumnKind(const TColumnInfo& column, bool decimals);

// What a read has met so far.
struct TPyReadCounts {
  long long RecordCount = 0;  // records the dictionary gives for the form
  long long RecordsRead = 0;  // records read, selected or not
  long long Rows = 0;         // rows given
  bool Short = false;         // the data file ended before RecordCount records
};

// The selected rows of one form, from `rowOffset` on, at most `rowLimit`
// (negative: all), in chunks.
class TPyFormReader {
 public:
  // `columns`: indices into the form's planned columns; `selection` 'L', 'D' or 'A';
  // `decimals`: fixed-point numbers as their texts (for decimal.Decimal).
  TPyFormReader(TPyDatabase& db, TFormRec& form, std::vector<size_t> columns, char selection, long long rowOffset,
                long long rowLimit, bool decimals);
  ~TPyFormReader();

  // Reads the next at most `maxRows` rows into Fill() (begun afresh) and
  // Deleted(); returns how many. 0 at the end. A read error passes out.
  size_t Next(size_t maxRows);
  bool AtEnd() const { return atEnd_; }
  TColumnFill& Fill() { return *fill_; }
  const std::vector<uint8_t>& Deleted() const { return deleted_; }
  const TPyReadCounts& Counts() const { return counts_; }
  const std::vector<size_t>& ColumnIndices() const { return columns_; }
  // The rows a read of everything left can give at most (for a chunk's room).
  long long MaxRowsLeft() const;

 private:
  bool NextBlock();

  TPyDatabase& db_;
  TFormRec& form_;
  const TFormColumns& planned_;
  std::vector<size_t> columns_;
  std::vector<TColumnInfo> infos_;  // of the columns read
  char selection_;
  long long skip_;   // selected rows still to pass over
  long long left_;   // rows still to give; negative: no limit
  std::unique_ptr<TDataFileReader> data_;
  std::unique_ptr<TRecordDecoder> decoder_;
  std::unique_ptr<TColumnFill> fill_;
  std::vector<uint8_t> deleted_;
  std::vector<uint8_t> block_;
  size_t recordLength_ = 0;
  long long recordsInFile_ = 0;  // records to read: the dictionary's count, or fewer in a shorter file
  long long blockFirst_ = 0, blockRecords_ = 0, next_ = 0;
  bool atEnd_ = false;
  bool endOfFile_ = false;  // the data file ended before the dictionary's count
  TPyReadCounts counts_;
};
