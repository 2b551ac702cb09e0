// The reader of a form's data file.
#include "delib/datafile.h"

#include <limits>

TDataFileReader::TDataFileReader(const std::string& path, size_t recordLength)
    : file_(path), recordLength_(recordLength == 0 ? 1 : recordLength) {}

size_t TDataFileReader::Read(int64_t first, size_t count, uint8_t* dest) const {
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  const int64_t length = static_cast<int64_t>(recordLength_);
  if (first < 0 || count == 0 || first > kMost / length) return 0;
  // No more records than a file of the largest offset holds.
  const int64_t left = (kMost - first * length) / length;
  if (static_cast<uint64_t>(count) > static_cast<uint64_t>(left)) count = static_cast<size_t>(left);
  return file_.ReadAt(first * length, dest, count * recordLength_) / recordLength_;
}
