// Counting a data file's live and deleted records by their status bytes,
// without decoding any field.
#pragma once

#include <cstddef>
#include <string>

// Counts the live and deleted records of the first `recordCount` records of
// the data file `path` (without `count`, only the whole records, as live);
// false when it ends before them. Bit 0 of a record's status byte marks it
// deleted; nothing else is looked at. A file that cannot be opened or read
// raises EInOutError.
bool CountRecords(const std::string& path, size_t recordLength, long long recordCount, bool count, long long& live,
                  long long& deleted);
