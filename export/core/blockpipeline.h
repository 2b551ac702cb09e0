// The block loop of a form's export on several threads: formatting threads
// read blocks of whole records and turn their rows into bytes, while the
// export's own thread hands the writer those bytes in record order. A bounded
// number of blocks is in flight.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/core/rowloop.h"
#include "export/core/writer.h"

class TRecordDecoder;

// The formatting threads for a form of `blocks` blocks: VELDRUNE_THREADS when
// it is a number, else the cores; 0 (the loop of the export's own thread) for
// one thread or a form of a few blocks.
unsigned FormattingThreads(int64_t blocks);

// Runs the block loop with `threads` formatting threads, each with a formatter
// of `writer` and a copy of `decoder` (none: rows without values). Gives the
// writer the same rows, the record hook and the progress callback the same
// calls, and `counts` the same counts as RunRows; an error
// passes out after the rows before it have been given. No thread outlives
// the call. Returns false, having read nothing, when the writer has no
// formatter or no thread could be started.
bool RunBlocksInParallel(const TRowLoop& loop, unsigned threads, TWriter& writer, TRecordDecoder* decoder,
                         TRowCounts& counts);
