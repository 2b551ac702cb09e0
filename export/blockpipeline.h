// The block loop of a form's export on several threads: formatting threads
// read blocks of whole records and turn their rows into bytes, while the
// export's own thread hands the writer those bytes in record order. A bounded
// number of blocks is in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "formoutput.h"
#include "writer.h"

namespace plat {
class ReadOnlyFile;
}
class TRecordDecoder;

// What the block loop of one form works on.
struct TBlockLoop {
  const plat::ReadOnlyFile* Data = nullptr;
  size_t RecordLength = 0;
  size_t PerBlock = 0;      // records a block holds
  int64_t RecordCount = 0;  // records to read, at most
  char Selection = 'L';
  const std::function<bool(long long, long long)>* Progress = nullptr;  // may be empty
  TExportRecordHook RecordHook = nullptr;
};

// The formatting threads for a form of `blocks` blocks: VELDRUNE_THREADS when
// it is a number, else the cores; 0 (the loop of the export's own thread) for
// one thread or a form of a few blocks.
unsigned FormattingThreads(int64_t blocks);

// Runs the block loop with `threads` formatting threads, each with a formatter
// of `writer` and a copy of `decoder` (none: rows without values). Gives the
// writer the same rows, the record hook and the progress callback the same
// calls, and `result` the same counts as the export's own loop; an error
// passes out after the rows before it have been given. No thread outlives
// the call. Returns false, having read nothing, when the writer has no
// formatter or no thread could be started.
bool RunBlocksInParallel(const TBlockLoop& loop, unsigned threads, TWriter& writer, TRecordDecoder* decoder,
                         ExportResult& result, TFormEnd& end);
