// Random-access readers for definition files: a byte, a 16-bit word or a
// pointer at an absolute offset; offsets outside the file read as 0 or none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/platform.h"

// The whole file in memory; files of at most 65535 bytes (larger: ERangeError).
class TMemoryFile {
 public:
  explicit TMemoryFile(const std::string& path);
  const std::string& Path() const { return path_; }
  uint16_t Size() const { return size_; }
  // Pointer to Data[offset], or none at or past the end. At most Size() - offset
  // bytes may be read through it.
  const uint8_t* PointerAt(uint16_t offset) const;
  uint8_t ByteAt(uint16_t offset) const;
  // Low byte at offset, high byte after it; a high byte past the end reads as 0.
  uint16_t WordAt(uint16_t offset) const;
  // Bytes readable through PointerAt(offset).
  size_t Available(uint16_t offset) const { return offset < size_ ? size_ - offset : 0; }

 private:
  std::string path_;
  std::unique_ptr<uint8_t[]> data_;
  uint16_t size_ = 0;
};

// A 35000-byte window over a file of any size: the 32000-byte-aligned window
// holding the offset plus 3000 bytes of the next one.
class TLargeMemoryFile {
 public:
  static constexpr int32_t kWindowStep = 32000;
  static constexpr int32_t kBufferSize = 35000;

  explicit TLargeMemoryFile(const std::string& path);
  const std::string& Path() const { return file_.Path(); }
  int32_t FileSize() const { return fileSize_; }
  int32_t Window() const { return window_; }
  // Pointer into the buffer, valid until the next window change; none past the end.
  // At most Available(offset) bytes may be read through it.
  const uint8_t* PointerAt(int32_t offset);
  uint8_t ByteAt(int32_t offset);
  uint16_t WordAt(int32_t offset);
  // Bytes of file data readable through PointerAt(offset) (0 past the end).
  size_t Available(int32_t offset) const;

 private:
  void LoadWindow(int32_t offset);
  plat::ReadOnlyFile file_;
  int32_t fileSize_ = 0;
  int32_t window_ = -1;
  int32_t loaded_ = 0;  // bytes of file data in the buffer
  std::unique_ptr<uint8_t[]> buffer_;
};
