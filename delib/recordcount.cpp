// Live and deleted records of a data file.
#include "delib/recordcount.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/platform.h"

namespace {

// Records are counted this many bytes at a time (at least one record).
constexpr size_t kCountBlockBytes = 256 * 1024;

}  // namespace

bool CountRecords(const std::string& path, size_t recordLength, long long recordCount, bool count, long long& live,
                  long long& deleted) {
  live = 0;
  deleted = 0;
  if (recordLength == 0 || recordCount <= 0) return true;
  plat::ReadOnlyFile data(path);
  if (!count) {
    live = std::min(data.Size() / static_cast<int64_t>(recordLength), static_cast<int64_t>(recordCount));
    return live == recordCount;
  }
  // No larger than the form: a small form needs no block of the full size.
  const size_t perBlock = static_cast<size_t>(
      std::min<long long>(recordCount, static_cast<long long>(std::max<size_t>(1, kCountBlockBytes / recordLength))));
  std::vector<unsigned char> block(perBlock * recordLength);
  long long remaining = recordCount;
  int64_t offset = 0;
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<long long>(remaining, static_cast<long long>(perBlock)));
    const size_t whole = data.ReadAt(offset, block.data(), want * recordLength) / recordLength;
    for (size_t r = 0; r < whole; ++r) {
      if ((block[r * recordLength] & 1) != 0) {
        ++deleted;
      } else {
        ++live;
      }
    }
    if (whole < want) return false;
    remaining -= static_cast<long long>(want);
    offset += static_cast<int64_t>(want * recordLength);
  }
  return true;
}
