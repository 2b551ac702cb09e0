// A growing byte buffer for output lines: one capacity check per value written.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "common/platform.h"

#ifdef VELDRUNE_CHECK_ROOM
// Sanitizer builds: every commit is checked against the room reserved, and the
// bytes after that room are poisoned, so that a writer that goes past what a
// room constant promised fails at once instead of writing into the slack.
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>
#endif

class TTextBuffer {
 public:
  ~TTextBuffer() { Unpoison(); }
  // Room for `count` more bytes at the returned address; Commit what was written.
  char* Reserve(size_t count) {
    if (capacity_ - size_ < count) Grow(count);
#ifdef VELDRUNE_CHECK_ROOM
    room_ = size_ + count;
    Unpoison();
    poisonedFrom_ = room_;
    poisonedTo_ = capacity_ - room_ > kPoisonWindow ? room_ + kPoisonWindow : capacity_;
    ASAN_POISON_MEMORY_REGION(data_.get() + poisonedFrom_, poisonedTo_ - poisonedFrom_);
#endif
    return data_.get() + size_;
  }
  void Commit(size_t count) {
    CheckRoom(size_ + count);
    size_ += count;
  }
  // Commits up to `end`, an address inside the room Reserve gave.
  void CommitTo(const char* end) {
    CheckRoom(static_cast<size_t>(end - data_.get()));
    size_ = static_cast<size_t>(end - data_.get());
  }
  void Append(const char* bytes, size_t count) {
    if (count != 0) std::memcpy(Reserve(count), bytes, count);
    size_ += count;
  }
  void Append(char c) { *Reserve(1) = c, ++size_; }

  const char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

 private:
#ifdef VELDRUNE_CHECK_ROOM
  static constexpr size_t kPoisonWindow = 4096;
  void CheckRoom(size_t end) const {
    if (end > room_) {
      std::fprintf(stderr, "TTextBuffer: %zu bytes committed into a room of %zu\n", end - size_, room_ - size_);
      std::abort();
    }
  }
  void Unpoison() {
    if (poisonedTo_ > poisonedFrom_) ASAN_UNPOISON_MEMORY_REGION(data_.get() + poisonedFrom_, poisonedTo_ - poisonedFrom_);
    poisonedFrom_ = poisonedTo_ = 0;
  }
  size_t room_ = 0;  // the end of the room the last Reserve gave
  size_t poisonedFrom_ = 0, poisonedTo_ = 0;
#else
  void CheckRoom(size_t) const {}
  void Unpoison() {}
#endif

  // A buffer this large is backed with memory at once rather than page by page.
  static constexpr size_t kPrefaultFrom = 64 * 1024;

  void Grow(size_t count) {
    Unpoison();
    size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - size_ < count) capacity *= 2;
    std::unique_ptr<char[]> fresh(new char[capacity]);
    if (capacity >= kPrefaultFrom) plat::PrefaultMemory(fresh.get(), capacity);
    if (size_ != 0) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
