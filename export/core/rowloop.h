// The loop over the selected rows of a form's data file: blocks of whole
// records read by position, the status byte's selection, the rows' numbers and
// values, progress and cancelling between blocks, the end of a short file.
// The export's own thread, the formatting threads and the preview go through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "delib/datafile.h"
#include "export/core/columnplan.h"
#include "export/core/recorddecoder.h"
#include "export/core/writer.h"

// Test hook: when set, called after each record line with the number of lines
// so far. A test throws from it to show what an error in the middle leaves behind.
using TExportRecordHook = void (*)(long long recordsWritten);

// What the loop over one form's rows works on.
struct TRowLoop {
  const TDataFileReader* Data = nullptr;
  size_t PerBlock = 0;      // records a block holds
  int64_t RecordCount = 0;  // records to read, at most
  char Selection = 'L';
  const std::function<bool(long long, long long)>* Progress = nullptr;  // may be empty
  TExportRecordHook RecordHook = nullptr;
};

// What the loop over one form's rows has done.
struct TRowCounts {
  long long Records = 0;       // rows given to the writer
  long long Deleted = 0;       // of them, the rows of records the status byte marks deleted
  long long RecordsRead = 0;   // records read, selected or not
  long long RecordCount = 0;   // the records the progress callback is told of
  bool Short = false;          // the data file ended before RecordCount records
  bool Cancelled = false;      // the progress callback asked to stop with records left
  // What the formatting threads' formatters counted and named of the rows
  // given (values kept as stored), merged block by block (MergeValueCounts).
  TValueCounts Values;
};

// The rows of `whole` records at `records` (the first being record number
// `numberBefore` + 1) from index `from` on: each record that `selection`
// takes becomes a row, its values decoded when there is a `decoder`, and is
// handed to `take`, which returns false to stop after it. Returns the index
// after the last record looked at.
template <class Take>
size_t SelectRows(const uint8_t* records, size_t whole, size_t recordLength, long long numberBefore, size_t from,
                  char selection, TRecordDecoder* decoder, Take&& take) {
  TRow row;
  for (size_t r = from; r < whole; ++r) {
    const uint8_t* record = records + r * recordLength;
    if (!TakesRecord(selection, record[0])) continue;
    row.Record = record;
    row.Deleted = IsDeletedRecord(record[0]);
    row.Number = numberBefore + static_cast<long long>(r) + 1;
    if (decoder) row.Values = decoder->Decode(record);
    if (!take(row)) return r + 1;
  }
  return whole;
}

// A block of `want` records of which `whole` were read has been given: counts
// it, ends the loop on a short file, and asks the progress callback whether to
// go on. `remaining` is the records of the blocks not yet given. Returns true
// when the loop goes on.
bool EndOfBlock(const TRowLoop& loop, size_t want, size_t whole, int64_t& remaining, TRowCounts& counts);

// The loop on the calling thread: every selected row to `writer`'s Row, with
// values from `decoder` (none: rows without values), the record hook after
// each row. A read error passes out after the rows before it.
void RunRows(const TRowLoop& loop, TWriter& writer, TRecordDecoder* decoder, TRowCounts& counts);
