// A growing byte buffer for output lines: one capacity check per value written.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

class TTextBuffer {
 public:
  // Room for `count` more bytes at the returned address; Commit what was written.
  char* Reserve(size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return data_.get() + size_;
  }
  void Commit(size_t count) { size_ += count; }
  // Commits up to `end`, an address inside the room Reserve gave.
  void CommitTo(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void Append(const char* bytes, size_t count) {
    if (count != 0) std::memcpy(Reserve(count), bytes, count);
    size_ += count;
  }
  void Append(char c) { *Reserve(1) = c, ++size_; }

  const char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

 private:
  void Grow(size_t count) {
    size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - size_ < count) capacity *= 2;
    std::unique_ptr<char[]> fresh(new char[capacity]);
    if (size_ != 0) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
