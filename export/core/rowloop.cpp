// The loop over the selected rows of a form on the calling thread.
#include "export/core/rowloop.h"

#include <algorithm>
#include <vector>

bool EndOfBlock(const TRowLoop& loop, size_t want, size_t whole, int64_t& remaining, TRowCounts& counts) {
  counts.RecordsRead += static_cast<long long>(whole);
  if (whole < want) {  // a short record ends the export
    counts.Short = true;
    return false;
  }
  remaining -= static_cast<int64_t>(want);
  if (loop.Progress && *loop.Progress && !(*loop.Progress)(counts.RecordsRead, counts.RecordCount)) {
    if (remaining > 0) {
      counts.Cancelled = true;
      return false;
    }
  }
  return remaining > 0;
}

void RunRows(const TRowLoop& loop, TWriter& writer, TRecordDecoder* decoder, TRowCounts& counts) {
  const size_t recordLength = loop.Data->RecordLength();
  // No larger than the form: a small form's records need no block of the full size.
  const size_t perBlock = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(loop.PerBlock), std::max<int64_t>(1, loop.RecordCount)));
  std::vector<uint8_t> block(perBlock * recordLength);
  int64_t remaining = loop.RecordCount;
  int64_t first = 0;
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(loop.PerBlock)));
    const size_t whole = loop.Data->Read(first, want, block.data());
    SelectRows(block.data(), whole, recordLength, counts.RecordsRead, 0, loop.Selection, decoder,
               [&](const TRow& row) {
                 writer.Row(row);
                 ++counts.Records;
                 if (row.Deleted) ++counts.Deleted;
                 if (loop.RecordHook) loop.RecordHook(counts.Records);
                 return true;
               });
    if (!EndOfBlock(loop, want, whole, remaining, counts)) break;
    first += static_cast<int64_t>(want);
  }
}
