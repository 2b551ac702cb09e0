// Random-access readers for definition files: TMemoryFile holds a small file
// whole, TLargeMemoryFile a 35000-byte window over a file of any size.
#include "delib/definitionfile.h"

#include <algorithm>
#include <limits>

#include "common/errors.h"

namespace {

constexpr int64_t kMemoryFileLimit = 65535;

}  // namespace

// ---------------------------------------------------------------------------
// TMemoryFile

TMemoryFile::TMemoryFile(const std::string& path) : path_(path) {
  plat::ReadOnlyFile file(path);
  const int64_t size = file.Size();
  if (size > kMemoryFileLimit) {
    throw ERangeError(path + ": file of " + std::to_string(size) +
                      " bytes is larger than 65535 bytes");
  }
  if (size <= 0) return;  // empty file: no data
  data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  // The file may have shrunk since its size was taken: keep only what was read.
  const size_t got = file.ReadAt(0, data_.get(), static_cast<size_t>(size));
  size_ = static_cast<uint16_t>(got);
  if (size_ == 0) data_.reset();
}

const uint8_t* TMemoryFile::PointerAt(uint16_t offset) const {
  return offset < size_ ? data_.get() + offset : nullptr;
}

uint8_t TMemoryFile::ByteAt(uint16_t offset) const {
  return offset < size_ ? data_[offset] : 0;
}

uint16_t TMemoryFile::WordAt(uint16_t offset) const {
  if (offset >= size_) return 0;
  const uint16_t low = data_[offset];
  // The last byte of the file has no high byte after it: it reads as 0.
  const uint16_t high = static_cast<size_t>(offset) + 1 < size_ ? data_[offset + 1u] : 0;
  return static_cast<uint16_t>(low | (high << 8));
}

// ---------------------------------------------------------------------------
// TLargeMemoryFile

TLargeMemoryFile::TLargeMemoryFile(const std::string& path) : file_(path) {
  const int64_t size = file_.Size();
  if (size > std::numeric_limits<int32_t>::max()) {
    throw ERangeError(path + ": file of " + std::to_string(size) +
                      " bytes is larger than 2147483647 bytes");
  }
  fileSize_ = static_cast<int32_t>(std::max<int64_t>(size, 0));
  buffer_ = std::make_unique<uint8_t[]>(kBufferSize);  // zero-filled
}

void TLargeMemoryFile::LoadWindow(int32_t offset) {
  const int32_t w = offset / kWindowStep;
  if (w == window_) return;
  const int64_t start = static_cast<int64_t>(w) * kWindowStep;
  const int64_t want = std::min<int64_t>(fileSize_ - start, kBufferSize);
  // Until the read succeeds no window is current, so a failed read leaves
  // nothing behind that looks loaded.
  window_ = -1;
  loaded_ = 0;
  const size_t got = want > 0 ? file_.ReadAt(start, buffer_.get(), static_cast<size_t>(want)) : 0;
  loaded_ = static_cast<int32_t>(got);
  window_ = w;
}

size_t TLargeMemoryFile::Available(int32_t offset) const {
  if (offset < 0 || offset >= fileSize_) return 0;
  const int32_t w = offset / kWindowStep;
  const int32_t rel = offset % kWindowStep;
  int64_t data;
  if (w == window_) {
    data = loaded_;
  } else {
    // Not loaded yet: what PointerAt(offset) would load.
    data = std::min<int64_t>(fileSize_ - static_cast<int64_t>(w) * kWindowStep, kBufferSize);
  }
  return data > rel ? static_cast<size_t>(data - rel) : 0;
}

const uint8_t* TLargeMemoryFile::PointerAt(int32_t offset) {
  if (offset < 0 || offset >= fileSize_) return nullptr;
  LoadWindow(offset);
  const int32_t rel = offset % kWindowStep;
  return rel < loaded_ ? buffer_.get() + rel : nullptr;
}

uint8_t TLargeMemoryFile::ByteAt(int32_t offset) {
  if (offset < 0 || offset >= fileSize_) return 0;
  LoadWindow(offset);
  const int32_t rel = offset % kWindowStep;
  return rel < loaded_ ? buffer_[rel] : 0;
}

uint16_t TLargeMemoryFile::WordAt(int32_t offset) {
  if (offset < 0 || offset >= fileSize_) return 0;
  LoadWindow(offset);
  const int32_t rel = offset % kWindowStep;
  // A word that starts on the last byte of a window is still whole in the
  // buffer (the buffer reaches 3000 bytes into the next window); only the
  // last byte of the file has no high byte, which then reads as 0.
  const uint16_t low = rel < loaded_ ? buffer_[rel] : 0;
  const uint16_t high = rel + 1 < loaded_ ? buffer_[rel + 1] : 0;
  return static_cast<uint16_t>(low | (high << 8));
}
