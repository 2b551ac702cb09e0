// The block loop of a form's export on several threads.
#include "export/core/blockpipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "export/core/recorddecoder.h"
#include "export/core/textbuffer.h"

namespace {

// A form of fewer blocks keeps the export's own loop.
constexpr int64_t kParallelBlocks = 4;
constexpr unsigned kMostThreads = 64;

// One block of records and the bytes its selected rows make. The thread that
// formats a block reads it too: the export's own thread only writes.
struct TBlock {
  std::unique_ptr<uint8_t[]> Bytes;
  int64_t First = 0;            // the block's first record in the data file, from 0
  size_t Want = 0;              // records asked for
  size_t Whole = 0;             // whole records read
  size_t Deleted = 0;           // of the rows formatted, those of deleted records
  long long RecordsBefore = 0;  // records read before the block
  TTextBuffer Text;
  std::vector<size_t> LineEnds;  // the end in Text of each row's bytes
  std::exception_ptr ReadError;  // the block could not be read
  std::exception_ptr Error;      // formatting stopped on it after LineEnds rows
  TValueCounts Values;           // values of its rows the formatter kept as stored: counted and named
  bool Done = false;             // read and formatted; guarded by the mutex
};

// The formatting threads of one loop; the destructor stops and joins them.
class TFormatters {
 public:
  TFormatters(const TRowLoop& loop, std::vector<TBlock>& blocks) : loop_(loop), blocks_(blocks) {}
  ~TFormatters() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  TFormatters(const TFormatters&) = delete;
  TFormatters& operator=(const TFormatters&) = delete;

  // Starts a thread with `formatter` and `decoder` (may be none); false when it cannot be started.
  bool Start(std::unique_ptr<TRowFormatter> formatter, std::unique_ptr<TRecordDecoder> decoder) {
    try {
      threads_.emplace_back([this, f = std::move(formatter), d = std::move(decoder)] { Run(*f, d.get()); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  size_t Count() const { return threads_.size(); }

  void Queue(size_t slot) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      blocks_[slot].Done = false;
      queue_.push_back(slot);
    }
    work_.notify_one();
  }
  void WaitFor(size_t slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return blocks_[slot].Done; });
  }

 private:
  void Run(TRowFormatter& formatter, TRecordDecoder* decoder) {
    for (;;) {
      size_t slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      Format(blocks_[slot], formatter, decoder);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        blocks_[slot].Done = true;
      }
      done_.notify_all();
    }
  }

  void Format(TBlock& block, TRowFormatter& formatter, TRecordDecoder* decoder) {
    block.Text.Clear();
    // A fresh slot takes at once the room an earlier block needed: each new page costs a fault.
    const size_t room = largestText_.load(std::memory_order_relaxed);
    if (room != 0) block.Text.Reserve(room);
    block.LineEnds.clear();
    block.ReadError = nullptr;
    block.Error = nullptr;
    block.Whole = 0;
    block.Deleted = 0;
    const long long keptBefore = formatter.ValuesKeptAsStored();
    block.Values = TValueCounts();
    const std::vector<long long>* byColumn = formatter.KeptByColumn();
    std::vector<long long> keptBeforeByColumn;
    if (byColumn) keptBeforeByColumn = *byColumn;  // the counts before; their growth below
    try {
      const size_t recordLength = loop_.Data->RecordLength();
      if (!block.Bytes) {
        block.Bytes.reset(new uint8_t[loop_.PerBlock * recordLength]);
        plat::PrefaultMemory(block.Bytes.get(), loop_.PerBlock * recordLength);
      }
      block.Whole = loop_.Data->Read(block.First, block.Want, block.Bytes.get());
    } catch (...) {
      block.ReadError = std::current_exception();
      return;
    }
    try {
      SelectRows(block.Bytes.get(), block.Whole, loop_.Data->RecordLength(), block.RecordsBefore, 0, loop_.Selection,
                 decoder, [&](const TRow& row) {
                   formatter.Row(row, block.Text);
                   if (row.Deleted) ++block.Deleted;
                   block.LineEnds.push_back(block.Text.Size());
                   return true;
                 });
    } catch (...) {
      block.Error = std::current_exception();
    }
    block.Values.KeptAsStored = formatter.ValuesKeptAsStored() - keptBefore;
    if (byColumn) {
      keptBeforeByColumn.resize(byColumn->size());  // columns first counted in this block had none before
      block.Values.Columns.resize(byColumn->size());
      for (size_t c = 0; c < byColumn->size(); ++c)
        block.Values.Columns[c].KeptAsStored = (*byColumn)[c] - keptBeforeByColumn[c];
    }
    formatter.TakeNamed(block.Values.Named);
    KeepFirstNamed(block.Values.Named);
    size_t largest = largestText_.load(std::memory_order_relaxed);
    while (block.Text.Size() > largest &&
           !largestText_.compare_exchange_weak(largest, block.Text.Size(), std::memory_order_relaxed)) {
    }
  }

  const TRowLoop& loop_;
  std::vector<TBlock>& blocks_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<size_t> queue_;
  bool stop_ = false;
  std::atomic<size_t> largestText_{0};
};

}  // namespace

unsigned FormattingThreads(int64_t blocks) {
  if (blocks < kParallelBlocks) return 0;
  unsigned threads = std::thread::hardware_concurrency();
  if (const char* given = std::getenv("VELDRUNE_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(given, &end, 10);
    if (end != given && *end == '\0' && n > 0) threads = static_cast<unsigned>(std::min<long>(n, kMostThreads));
  }
  return threads > 1 ? std::min(threads, kMostThreads) : 0;
}

bool RunBlocksInParallel(const TRowLoop& loop, unsigned threads, TWriter& writer, TRecordDecoder* decoder,
                         TRowCounts& counts) {
  std::unique_ptr<TRowFormatter> first = writer.MakeFormatter();
  if (!first) return false;
  // What the decoders would ask for on their first value is asked for here, once.
  if (decoder) decoder->PrepareCopies();
  plat::DateSeparator();  // loads the locale's date format before the threads read it

  const size_t slots = 2 * static_cast<size_t>(threads) + 2;
  std::vector<TBlock> blocks(slots);
  TFormatters formatters(loop, blocks);
  for (unsigned i = 0; i < threads; ++i) {
    std::unique_ptr<TRowFormatter> formatter = i == 0 ? std::move(first) : writer.MakeFormatter();
    std::unique_ptr<TRecordDecoder> copy = decoder ? std::make_unique<TRecordDecoder>(*decoder) : nullptr;
    if (!formatters.Start(std::move(formatter), std::move(copy))) break;
  }
  if (formatters.Count() == 0) return false;

  int64_t unqueued = loop.RecordCount;  // records of no block yet
  int64_t remaining = loop.RecordCount;  // records of the blocks not yet written
  int64_t next = 0;  // the first record of the next block
  const long long readBefore = counts.RecordsRead;
  size_t queued = 0, written = 0;  // blocks
  for (;;) {
    // Blocks to read and format while there is room; a block that turns out
    // short ends the loop when it is the oldest, and those after it are dropped.
    while (unqueued > 0 && queued - written < slots) {
      TBlock& block = blocks[queued % slots];
      block.Want = static_cast<size_t>(std::min<int64_t>(unqueued, static_cast<int64_t>(loop.PerBlock)));
      block.First = next;
      block.RecordsBefore = readBefore + static_cast<long long>(loop.RecordCount - unqueued);
      formatters.Queue(queued % slots);
      ++queued;
      unqueued -= static_cast<int64_t>(block.Want);
      next += static_cast<int64_t>(block.Want);
    }
    if (written == queued) break;

    // The oldest block's rows, in order.
    const size_t slot = written % slots;
    formatters.WaitFor(slot);
    TBlock& block = blocks[slot];
    if (block.ReadError) std::rethrow_exception(block.ReadError);  // the error comes at this block
    if (loop.RecordHook) {
      // The hook is called after each row has been given, as the export's own loop does.
      size_t from = 0;
      for (const size_t to : block.LineEnds) {
        writer.FormattedRows(block.Text.Data() + from, to - from, 1);
        from = to;
        ++counts.Records;
        loop.RecordHook(counts.Records);
      }
    } else if (!block.LineEnds.empty()) {
      writer.FormattedRows(block.Text.Data(), block.LineEnds.back(), block.LineEnds.size());
      counts.Records += static_cast<long long>(block.LineEnds.size());
    }
    counts.Deleted += static_cast<long long>(block.Deleted);
    if (block.Values.KeptAsStored > 0 || !block.Values.Named.empty())
      MergeValueCounts(counts.Values, std::move(block.Values));
    if (block.Error) std::rethrow_exception(block.Error);
    ++written;
    if (!EndOfBlock(loop, block.Want, block.Whole, remaining, counts)) break;
  }
  return true;
}
