// The reader of a form's data file: records of the form's record length one
// after another, each beginning with its status byte. A file shorter than the
// dictionary's count ends at its last whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/platform.h"

// The status byte of a record: bit 0 set for a deleted record.
inline bool IsDeletedRecord(uint8_t status) { return (status & 1) != 0; }

// True when a record with status byte `status` is taken by selection letter
// 'L' (live), 'D' (deleted) or 'A' (all); any other letter takes none.
inline bool TakesRecord(char selection, uint8_t status) {
  switch (selection) {
    case 'L': return !IsDeletedRecord(status);
    case 'D': return IsDeletedRecord(status);
    case 'A': return true;
    default: return false;
  }
}
// True when selection letter `selection` takes any record at all.
inline bool TakesAnyRecord(char selection) { return TakesRecord(selection, 0) || TakesRecord(selection, 1); }

class TDataFileReader {
 public:
  // Opens the data file at `path` of records of `recordLength` bytes (more
  // than 0); raises EInOutError naming the file when it cannot be opened.
  TDataFileReader(const std::string& path, size_t recordLength);

  size_t RecordLength() const { return recordLength_; }
  // Reads at most `count` records from record `first` (from 0) on into `dest`,
  // which has room for `count` records; returns the whole records read, fewer
  // than `count` only where the file ends (a part of a record ends it too).
  // Raises EInOutError when reading fails. Several threads may read at once.
  size_t Read(int64_t first, size_t count, uint8_t* dest) const;

 private:
  plat::ReadOnlyFile file_;
  size_t recordLength_;
};
